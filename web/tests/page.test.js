// The page in Chromium: it boots to a prompt, each program runs from its
// button with keys typed at the screen, and the screen read back as text is
// the one that the table of cases' texts (tests/cases/programs.cases, as
// DOSBox-X shows them) make; a wrong expected screen must fail. Also the
// page opened from a folder with the network off, the copy of the screen as
// text, and a fresh start after a crash of the emulator.
//
//   node --test web/tests/     (after cmake --build --preset dos --target web
//                               and the host build's web_table_texts)
//
// A failed screen keeps a screenshot in XMSKIT_WEB_SHOTS (default
// build/dos/web-shots/CASE.png) and shows both screens.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert");
const fs = require("fs");
const path = require("path");
const { servedPage, folderPage, serve, launch, checkBuilt, openPage, tableTexts, Teletype, EmulatorCrash } =
    require("./browser.js");
const { cases, requests, afterProgram, runCase, expectScreen, shots } = require("./page-cases.js");
const { runAgainAfterCrash } = require("../../tests/dos/dosbox-x/crash-rule.js");

let server;
let browser;
let texts;

// DOSBox-X dies of its own fault now and then, at boot as well (about one
// boot in thirty on a busy machine), which says nothing of the page or the
// programs. As in the DOS suite, such a case is named, counted and run again
// on a fresh page as the one rule for it says (crash-rule.js); a wrong
// screen is never run again.
const crashes = [];
function caseTest(name, contextOptions, body) {
    test(name, { timeout: 300000 }, async (t) => {
        const { outcome } = await runAgainAfterCrash(async () => {
            const context = await browser.newContext(contextOptions);
            try {
                await body(context);
                return { error: null };
            } catch (error) {
                return { error };
            } finally {
                await context.close();
            }
        }, {
            crashOf: ({ error }) => (error instanceof EmulatorCrash ? error.reason : null),
            onRunAgain: (reason) => {
                crashes.push(`${name}: ${reason}`);
                t.diagnostic(`crash ${name}: DOSBox-X crashed, run again (${reason})`);
            },
        });
        if (outcome.error) throw outcome.error;
    });
}

before(async () => {
    checkBuilt();
    fs.mkdirSync(shots, { recursive: true });
    texts = tableTexts({ ...requests(), wrongTour: "{tour-2mb}" });
    server = await serve(servedPage, 0);
    browser = await launch();
});

after(async () => {
    process.stderr.write(`DOSBox-X crashed ${crashes.length} times in the page's cases, each such case run again${crashes.map((c) => `\n  ${c}`).join("")}\n`);
    if (browser) await browser.close();
    if (server) server.server.close();
});

async function bootedPage(context, url) {
    const { page } = await openPage(context, url);
    return page;
}

caseTest("the page boots to a prompt under the welcome text, the characters it reads learned", {}, async (context) => {
    const page = await bootedPage(context, server.url);
    const welcome = await page.evaluate(() => atob(xmskitDisk.files.find((f) => f.path === "WELCOME.TXT").base64));
    // The full block that marks the characters' lines reads as a blank.
    const screen = Teletype.blank().write(welcome.replace(/\xdb/g, " ")).write("C:\\>");
    await expectScreen(page, "boot", screen.lines());
});

for (const [index, c] of cases.entries()) {
    caseTest(`${c.program}${c.args ? ` ${c.args}` : ""}: the screen at each step`, {}, async (context) => {
        const page = await bootedPage(context, server.url);
        await runCase(page, c, index, texts);
        // The program has ended: the buttons are back (STASHVW leaves its
        // last image below the prompt, a bare prompt that is not the last
        // line with text on it).
        await page.waitForSelector("#run-XMSTOUR:enabled", { timeout: 10000 });
        if (c.printed) assert.strictEqual(await page.evaluate(() => xmskitPage.printed()), texts[`${index}.printed`]);
    });
}

// The negative control: the tour of a 2 MB machine is not this machine's
// screen, and the comparison must say so (and keep its screenshot).
caseTest("negative control: a wrong expected screen fails", {}, async (context) => {
    const page = await bootedPage(context, server.url);
    const wrong = await Teletype.atPrompt(page);
    await page.click("#run-XMSTOUR");
    await page.evaluate(() => xmskitPage.waitForText("Freeing block..."));
    await page.evaluate(() => xmskitPage.waitForPrompt());
    wrong.write("XMSTOUR\r\n").write(texts.wrongTour).write(afterProgram);
    const shot = path.join(shots, "control-wrong-tour.png");
    fs.rmSync(shot, { force: true });
    await assert.rejects(expectScreen(page, "control-wrong-tour", wrong.lines(), 3000),
        /the screen is not the expected one[\s\S]*! 19 expected \|Reallocated to 256k bytes...\|\n *got *\|Reallocated to 3123k bytes...\|/);
    assert.ok(fs.existsSync(shot), "the failed comparison kept no screenshot");
});

// Chromium lets a page from a folder load no file: everything is inline, and
// nothing goes to the network.
const fetched = [];
caseTest("the page opened from a folder with the network off runs XMSTOUR", { offline: true }, async (context) => {
    await context.route((url) => !url.href.startsWith("file:"), (route) => {
        fetched.push(route.request().url());
        route.abort();
    });
    const page = await bootedPage(context, `file://${path.join(folderPage, "index.html")}`);
    await runCase(page, cases[0], 0, texts);
    assert.deepStrictEqual(fetched, []);
});

caseTest("the screen is copied as text", { permissions: ["clipboard-read", "clipboard-write"] }, async (context) => {
    const page = await bootedPage(context, server.url);
    const text = await page.evaluate(() => xmskitPage.screenText());
    assert.match(text, /^xmskit /m);
    await page.click("#copy");
    assert.strictEqual(await page.inputValue("#screen-text"), text);
    assert.strictEqual(await page.evaluate(() => navigator.clipboard.readText()), text);
});

// A crash inside the emulator's worker reaches the page as an error event of
// the worker, which the package passes on as well; the page says so, and its
// fresh start runs a program again.
caseTest("a crash of the emulator is caught, and a fresh start runs a program again", {}, async (context) => {
    const page = await bootedPage(context, server.url);
    await page.evaluate(() => xmskitPage.worker().dispatchEvent(new ErrorEvent("error", { message: "RuntimeError: unreachable" })));
    await page.waitForSelector("#fresh-start:not([hidden])");
    assert.match(await page.textContent("#status"), /^DOSBox-X crashed \(RuntimeError: unreachable\) at the prompt \([0-9.]+ s after its start, the last it printed "TYPE XMSTOUR\.TXT shows/);
    assert.strictEqual(await page.isDisabled("#run-XMSTOUR"), true);
    await assert.rejects(page.evaluate(() => xmskitPage.waitForPrompt()), /the emulator crashed: RuntimeError: unreachable/);
    await page.click("#fresh-start");
    await page.evaluate(() => xmskitPage.waitForReady());
    await runCase(page, cases[0], 0, texts);
});
