// The one rule for a DOSBox-X that dies of its own fault (a WebAssembly
// crash, or its leaving its main loop by itself), for every runner of it:
// run.js (the DOS suite and the DOS tests of xmskit_add_dos_test) and the
// web page's test. Such a death says nothing of the programs, and the same
// run in a fresh emulator passes: it is run again, twice at most, each time
// named and counted by the caller. At a fixed speed, where the crash at a
// program's end used to be most frequent and where cases show it gone, a
// crash fails the run at once. Anything else that goes wrong is never run
// again. The goal is no crash at all.
"use strict";

// The first run and two more.
const runsAtMost = 3;

// Runs attempt(run), run = 1, 2, ..., until it ends without a crash or the
// rule allows no other run. crashOf(outcome) says what crashed (a text) or
// null; onRunAgain(reason, run) is told of each crash that is run again.
// Returns the last outcome, the reasons of every crash, and whether the last
// run crashed too.
async function runAgainAfterCrash(attempt, { crashOf, fixedSpeed = false, onRunAgain = () => {} }) {
    const crashes = [];
    for (let run = 1; ; ++run) {
        const outcome = await attempt(run);
        const reason = crashOf(outcome);
        if (reason === null || reason === undefined) return { outcome, crashes, crashed: false };
        crashes.push(reason);
        if (fixedSpeed || run >= runsAtMost) return { outcome, crashes, crashed: true };
        await onRunAgain(reason, run);
    }
}

module.exports = { runsAtMost, runAgainAfterCrash };
