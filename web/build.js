#!/usr/bin/env node
// Builds the page twice from the DOS build and the npm package "emulators":
//
//   node web/build.js --out DIR --file-out DIR --emulators DIST --readme README.TXT
//                     --version V --dosbox-conf CONF PROGRAM.COM=DOC.txt ...
//
// DIR is the page for any static server: the page's own files, disk.js (C:
// as base64: the programs, each one's text as NAME.TXT, the release's
// README.TXT and WELCOME.TXT; and the machine's DOSBox configuration CONF,
// written by cmake/xmskit-dosbox-conf.cmake) and the emulator's three files
// in emu/. The
// second DIR (--file-out) is the same page for a folder opened from disk,
// where Chromium lets a page load no file: the emulator's worker script and
// its WebAssembly go inline, in emulator.js. Called by the CMake target web.
"use strict";

const fs = require("fs");
const path = require("path");
const { ScreenReader } = require("./src/screen-text.js");

const source = path.join(__dirname, "src");
const pageFiles = ["page.css", "screen-text.js", "keys.js", "programs.js", "page.js"];
// What the page needs of the package; nothing else of it is served.
const emulatorFiles = ["emulators.js", "wdosbox-x.js", "wdosbox-x.wasm"];

function fail(text) {
    process.stderr.write(`build.js: ${text}\n`);
    process.exit(1);
}

function parse(argv) {
    const options = { programs: [] };
    for (let i = 0; i < argv.length; ++i) {
        const flag = argv[i];
        if (flag.startsWith("--")) {
            if (i + 1 >= argv.length) fail(`${flag} needs a value`);
            options[flag.slice(2)] = argv[++i];
        } else {
            const [com, doc] = flag.split("=");
            if (!com || !doc) fail(`"${flag}" is not PROGRAM.COM=DOC.txt`);
            options.programs.push({ com, doc });
        }
    }
    for (const name of ["out", "file-out", "emulators", "readme", "version", "dosbox-conf"]) {
        if (!options[name]) fail(`--${name} is missing`);
    }
    if (options.programs.length === 0) fail("no programs");
    return options;
}

// DOS text: CR LF, ASCII, as the release has it.
function dosText(text) {
    return text.replace(/\r\n/g, "\n").replace(/\n/g, "\r\n");
}

function welcome(options, names) {
    const lines = [
        `xmskit ${options.version} on DOSBox-X (the page learns the characters above).`,
        `On C: ${names.join(", ")}, which the buttons run.`,
        "TYPE XMSTOUR.TXT shows what a program does; TYPE README.TXT shows them all.",
        "",
    ];
    for (const line of lines) if (line.length > 79) fail(`a WELCOME.TXT line is longer than 79 columns: ${line}`);
    return ScreenReader.glyphText + dosText(lines.join("\n"));
}

function diskScript(options) {
    const files = [];
    const docs = {};
    const names = [];
    for (const { com, doc } of options.programs) {
        const name = path.basename(com, path.extname(com)).toUpperCase();
        names.push(name);
        const text = fs.readFileSync(doc, "latin1").replace(/^\s*\n/, "");
        docs[name] = text;
        files.push({ path: path.basename(com).toUpperCase(), bytes: fs.readFileSync(com) });
        files.push({ path: `${name}.TXT`, bytes: Buffer.from(dosText(text), "latin1") });
    }
    files.push({ path: "README.TXT", bytes: fs.readFileSync(options.readme) });
    files.push({ path: "WELCOME.TXT", bytes: Buffer.from(welcome(options, names), "latin1") });
    const disk = {
        version: options.version,
        dosboxConf: fs.readFileSync(options["dosbox-conf"], "latin1"),
        docs,
        files: files.map((file) => ({ path: file.path, base64: file.bytes.toString("base64") })),
    };
    return `// C: of the page's DOS machine, made by web/build.js.\nwindow.xmskitDisk = ${JSON.stringify(disk)};\n`;
}

function page(dir, emulatorTags, disk) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const html = fs.readFileSync(path.join(source, "index.html"), "utf8");
    if (!html.includes("<!-- emulator -->")) fail("src/index.html has no <!-- emulator --> line");
    fs.writeFileSync(path.join(dir, "index.html"), html.replace("<!-- emulator -->", emulatorTags));
    for (const file of pageFiles) fs.copyFileSync(path.join(source, file), path.join(dir, file));
    fs.writeFileSync(path.join(dir, "disk.js"), disk);
}

function main() {
    const options = parse(process.argv.slice(2));
    for (const file of emulatorFiles) {
        if (!fs.existsSync(path.join(options.emulators, file))) fail(`${file} is not in ${options.emulators}: run npm ci in web/`);
    }
    const disk = diskScript(options);

    page(options.out, '<script src="emu/emulators.js"></script>', disk);
    fs.mkdirSync(path.join(options.out, "emu"));
    for (const file of emulatorFiles) fs.copyFileSync(path.join(options.emulators, file), path.join(options.out, "emu", file));

    const fileOut = options["file-out"];
    page(fileOut, '<script src="emulators.js"></script>\n<script src="emulator.js"></script>', disk);
    fs.copyFileSync(path.join(options.emulators, "emulators.js"), path.join(fileOut, "emulators.js"));
    const inline = {
        workerScript: fs.readFileSync(path.join(options.emulators, "wdosbox-x.js")).toString("base64"),
        wasm: fs.readFileSync(path.join(options.emulators, "wdosbox-x.wasm")).toString("base64"),
    };
    fs.writeFileSync(path.join(fileOut, "emulator.js"),
        `// DOSBox-X's worker script and WebAssembly, inline for a page opened from a folder (web/build.js).\nwindow.xmskitInlineEmulator = ${JSON.stringify(inline)};\n`);
}

main();
