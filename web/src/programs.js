// The programs the page offers: the arguments a person usually gives each,
// and what it waits for at the keyboard. What each does is its part of the
// DOS release's README.TXT (docs/dos), which the build puts beside it.
"use strict";

window.xmskitPrograms = [
    {
        name: "XMSTOUR",
        args: [""],
        keys: "No key: it walks through the XMS driver's services and returns to the prompt. Ctrl-C ends it at once.",
    },
    {
        name: "STASHVW",
        args: [""],
        keys: "Any key, four times: the first shows the first of the three stashed screens, the next two the others, the fourth goes on. Then a character, an integer and a long, each ended with Enter (Backspace corrects). Ctrl-C or Ctrl-Break ends it at any wait.",
    },
    {
        name: "PORTSCAN",
        args: ["", "1", "2"],
        keys: "Enter (or any key) at each of its five prompts, once you have set up the printer as it asks. This machine's LPT1 is a printer that is always ready; LPT2 is no port. Ctrl-C ends it.",
    },
    {
        name: "PRNCHECK",
        args: ["", "1", "1 d", "2", "2 d"],
        keys: "A key after each message while the printer is not ready. LPT1 here is ready at once: the test line goes to the printer, shown below the screen. LPT2 is no port: it says so and ends. Ctrl-C ends it.",
    },
    {
        name: "XMSCHECK",
        args: [""],
        keys: "No key: it checks the XMS driver, one line a check, and ends with a summary. Ctrl-C ends it.",
    },
];
