// What the page's test and its benchmark share: the built page behind a
// static server of their own on 127.0.0.1, Chromium driven by playwright-core
// (the machine's own browser: nothing is downloaded), a page opened and
// booted, keys typed as a person types them, and the screen model that turns
// the table of cases' texts into expected screens.
"use strict";

const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");
const { chromium } = require("playwright-core");
const { serve } = require("../serve.js");

const root = path.resolve(__dirname, "../..");
const dosBuild = process.env.XMSKIT_DOS_BUILD || path.join(root, "build/dos");
const servedPage = path.join(dosBuild, "web");
const folderPage = path.join(dosBuild, "web-file");

// The browser: XMSKIT_CHROMIUM, else chromium on the PATH.
function chromiumPath() {
    if (process.env.XMSKIT_CHROMIUM) return process.env.XMSKIT_CHROMIUM;
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            const candidate = path.join(dir, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch (error) {
                // not here
            }
        }
    }
    throw new Error("no chromium on the PATH (scripts/install-deps.sh installs it; XMSKIT_CHROMIUM names another)");
}

function launch() {
    const asRoot = typeof process.getuid === "function" && process.getuid() === 0;
    return chromium.launch({
        executablePath: chromiumPath(),
        // Chromium's sandbox does not start as root; for anyone else it stays.
        chromiumSandbox: !asRoot,
        args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync"],
    });
}

function checkBuilt() {
    for (const dir of [servedPage, folderPage]) {
        if (!fs.existsSync(path.join(dir, "index.html"))) {
            throw new Error(`${dir} is not built: cmake --build --preset dos --target web`);
        }
    }
}

// DOSBox-X itself died (the page says so): no answer about the program.
class EmulatorCrash extends Error {
    constructor(reason) {
        super(`the emulator crashed: ${reason}`);
        this.reason = reason;
    }
}

// After a wait on the page that failed: an EmulatorCrash when DOSBox-X died,
// else nothing, and the caller says what it waited for.
async function throwIfCrashed(page) {
    const crash = await page.evaluate(() => xmskitPage.crashed()).catch(() => null);
    if (crash) throw new EmulatorCrash(crash);
}

// Opens the page and waits for its DOS prompt; resolves with the page and
// its timings (milliseconds since the page began to load).
async function openPage(context, url) {
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(url);
    try {
        const timings = await page.evaluate(() => xmskitPage.waitForReady(30000));
        return { page, timings, problems };
    } catch (error) {
        await throwIfCrashed(page);
        throw new Error(`${error.message}${problems.length ? `\npage errors: ${problems.join("; ")}` : ""}`);
    }
}

// Playwright's key names for a character typed on a US keyboard, with Shift
// pressed where the character needs it (keyboard.type sends none).
const shifted = { "!": "Digit1", "@": "Digit2", "#": "Digit3", "$": "Digit4", "%": "Digit5", "^": "Digit6",
    "&": "Digit7", "*": "Digit8", "(": "Digit9", ")": "Digit0", "_": "Minus", "+": "Equal", "{": "BracketLeft",
    "}": "BracketRight", "|": "Backslash", ":": "Semicolon", "\"": "Quote", "<": "Comma", ">": "Period",
    "?": "Slash", "~": "Backquote" };
const plain = { " ": "Space", "-": "Minus", "=": "Equal", "[": "BracketLeft", "]": "BracketRight",
    "\\": "Backslash", ";": "Semicolon", "'": "Quote", ",": "Comma", ".": "Period", "/": "Slash",
    "`": "Backquote", "\r": "Enter", "\b": "Backspace", "\t": "Tab", "\x1b": "Escape", "\x03": "Control+KeyC" };
function keyName(ch) {
    if (ch >= "a" && ch <= "z") return `Key${ch.toUpperCase()}`;
    if (ch >= "A" && ch <= "Z") return `Shift+Key${ch}`;
    if (ch >= "0" && ch <= "9") return `Digit${ch}`;
    if (ch in shifted) return `Shift+${shifted[ch]}`;
    if (ch in plain) return plain[ch];
    throw new Error(`no key for ${JSON.stringify(ch)}`);
}

async function typeKeys(page, keys) {
    for (const ch of keys) await page.keyboard.press(keyName(ch));
}

// The table of cases' texts as DOSBox-X shows them (web_table_texts of the
// host build): requests is NAME -> TEXT in the table's own writing.
function tableTexts(requests) {
    const tool = path.join(process.env.XMSKIT_HOST_BUILD || path.join(root, "build/host"), "web_table_texts");
    const input = Object.entries(requests).map(([name, text]) => `${name} ${text}\n`).join("");
    const output = execFileSync(tool, [path.join(root, "tests/cases/programs.cases"), "dosbox-x"], { input });
    return JSON.parse(output.toString("latin1"));
}

// The screen as the BIOS teletype leaves it: 25 rows of 80 cells, a cursor
// that wraps at the last column and scrolls the screen up at the bottom.
class Teletype {
    constructor(lines, row, column) {
        this.cells = lines.map((line) => line.padEnd(80).slice(0, 80).split(""));
        this.row = row;
        this.column = column;
    }

    static blank() {
        return new Teletype(new Array(25).fill(""), 0, 0);
    }

    // The screen as read, the cursor where the page sees the prompt.
    static atPrompt(page) {
        return page.evaluate(() => [xmskitPage.lines(), xmskitPage.prompt()])
            .then(([lines, prompt]) => new Teletype(lines, prompt.row, prompt.column));
    }

    newLine() {
        if (++this.row === 25) {
            this.cells.shift();
            this.cells.push(new Array(80).fill(" "));
            this.row = 24;
        }
    }

    write(text) {
        for (const ch of text) {
            if (ch === "\r") {
                this.column = 0;
            } else if (ch === "\n") {
                this.newLine();
            } else if (ch === "\b") {
                if (this.column > 0) --this.column;
            } else if (ch === "\x07") {
                // a bell writes no cell
            } else {
                this.cells[this.row][this.column] = ch;
                if (++this.column === 80) {
                    this.column = 0;
                    this.newLine();
                }
            }
        }
        return this;
    }

    fill(ch) {
        this.cells = this.cells.map(() => new Array(80).fill(ch));
        return this;
    }

    clear() {
        this.fill(" ");
        this.row = 0;
        this.column = 0;
        return this;
    }

    lines() {
        return this.cells.map((row) => row.join(""));
    }
}

// Both screens with the rows that differ marked, for a failure's message.
function screenDiff(expected, actual) {
    const out = [];
    for (let row = 0; row < 25; ++row) {
        const e = (expected[row] || "").trimEnd();
        const a = (actual ? actual[row] || "" : "").trimEnd();
        out.push(`${e === a ? " " : "!"} ${String(row).padStart(2)} expected |${e}|`);
        if (e !== a) out.push(`       got      |${a}|`);
    }
    return out.join("\n");
}

module.exports = { EmulatorCrash, throwIfCrashed, servedPage, folderPage, serve, launch, checkBuilt, openPage, typeKeys, tableTexts, Teletype, screenDiff };
