// The programs' cases of the page's test, which the benchmark times as well:
// each program as a person runs it, and the screens that the table of
// cases' texts make of it.
"use strict";

const path = require("path");
const { servedPage, typeKeys, Teletype, screenDiff, throwIfCrashed } = require("./browser.js");

const shots = process.env.XMSKIT_WEB_SHOTS || path.join(path.dirname(servedPage), "web-shots");

// What the DOSBox-X shell writes after a program has ended: a line end, then
// its prompt.
const afterProgram = "\r\nC:\\>";

// Each program as a person runs it: the button (with these arguments), then
// steps of keys typed at the screen; each step's screen is the one before
// with the step's text written on it (the table's writing), or the screen
// cleared or filled first. The last step ends at the prompt again.
const cases = [
    { name: "xmstour", program: "XMSTOUR", steps: [{ show: "@xmstour-16mb out", end: true }] },
    {
        name: "stashview", program: "STASHVW", steps: [
            { show: "{stuffing 0}{stuffing 1}{stuffing 2}{presenting}{nl}" },
            { keys: "k", fill: "a" },
            { keys: "k", fill: "b" },
            { keys: "k", fill: "c" },
            { keys: "k", show: "{nl}{abc-banner}{nl}{character-prompt}" },
            { keys: "x\r", show: "x{nl}{integer-prompt}" },
            { keys: "-5\r", show: "-5{nl}{long-prompt}" },
            { keys: "100000\r", show: "100000{nl}{read-back}{nl}x,\\s-5,\\sand\\s100000", end: true },
        ],
    },
    {
        name: "portscan", program: "PORTSCAN", steps: [
            { clear: true, show: "{portscan-intro}{portscan-prompt-1}" },
            { keys: "\r", show: "{report {return} {ready} 90 90 90}{portscan-prompt-2}" },
            { keys: "\r", show: "{report {return} {off-line} 90 90 90}{portscan-prompt-3}" },
            { keys: "\r", show: "{report {return} {no-paper} 90 90 90}{portscan-prompt-4}" },
            { keys: "\r", show: "{report {return} {powered-off} 90 90 90}{portscan-prompt-5}" },
            { keys: "\r", show: "{report {return} {unattached} 90 90 90}", end: true },
        ],
    },
    // LPT1 is a printer that is always ready: the test line goes to it and
    // nothing to the screen.
    { name: "prncheck-1", program: "PRNCHECK", args: "1", steps: [{ end: true }], printed: "{test-line}" },
    // No LPT2 on this machine.
    { name: "prncheck-2-d", program: "PRNCHECK", args: "2 d", steps: [{ clear: true, show: "{ten}{invalid}{invalid-status 02}", end: true }] },
    { name: "xmscheck", program: "XMSCHECK", steps: [{ show: "@xmscheck out", end: true }] },
];

// The table texts the cases need, for tableTexts: "CASE.STEP" and
// "CASE.printed".
function requests() {
    const wanted = {};
    cases.forEach((c, i) => {
        c.steps.forEach((step, j) => {
            if (step.show) wanted[`${i}.${j}`] = step.show;
        });
        if (c.printed) wanted[`${i}.printed`] = c.printed;
    });
    return wanted;
}

// Waits until the screen reads as expected; else a screenshot, and both
// screens in the error.
async function expectScreen(page, name, expected, timeoutMs = 20000) {
    try {
        return await page.evaluate(([lines, limit]) => xmskitPage.waitForScreen(lines, limit), [expected, timeoutMs]);
    } catch (error) {
        await throwIfCrashed(page);
        const actual = await page.evaluate(() => xmskitPage.lines()).catch(() => null);
        const shot = path.join(shots, `${name}.png`);
        await page.screenshot({ path: shot, fullPage: true }).catch(() => {});
        throw new Error(`${name}: the screen is not the expected one (screenshot ${shot}):\n${screenDiff(expected, actual)}`);
    }
}

// Runs one case on a booted page: the button, then each step. Resolves with
// the milliseconds from the Enter that started the program to the frame that
// showed its last screen.
async function runCase(page, c, index, texts) {
    const screen = await Teletype.atPrompt(page);
    const command = c.args ? `${c.program} ${c.args}` : c.program;
    if (c.args) await page.selectOption(`#args-${c.program}`, c.args);
    await page.click(`#run-${c.program}`);
    screen.write(`${command}\r\n`);
    await page.click("#screen");
    let last = null;
    for (const [j, step] of c.steps.entries()) {
        if (step.keys) await typeKeys(page, step.keys);
        if (step.clear) screen.clear();
        if (step.fill) screen.fill(step.fill);
        if (step.show) screen.write(texts[`${index}.${j}`]);
        if (step.end) screen.write(afterProgram);
        last = await expectScreen(page, `${c.name}-step-${j + 1}`, screen.lines());
    }
    const { enter } = await page.evaluate(() => xmskitPage.timings());
    return last.at - enter;
}

module.exports = { cases, requests, afterProgram, runCase, expectScreen, shots };
