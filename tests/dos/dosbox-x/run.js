#!/usr/bin/env node
// Runs one DOSBox-X session headless, the way the DOSBox suite runs DOSBox:
//
//   node run.js CONF DIR [TIMEOUT_SECONDS]
//
// Each session runs in a Node process of its own. One that the emulator's
// own fault ends (status 3 or 5 below) is run again afresh, on DIR as it was
// given, as crash-rule.js says (twice at most, never at a fixed speed: CONF's
// "cycles=fixed N"); each such run's output goes into crashN.log beside
// CONF, and one line says that it ran again: "run.js: DOSBox-X crashed, run
// again (WHAT)" or "... stopped by itself, run again (WHAT)". The output is
// then the last session's; its status is this one's. The timeout is each
// session's.
//
// CONF is a DOSBox configuration whose [autoexec] mounts the current folder
// ("mount c ." and "c:"). Every regular file of DIR is put on C:. One line of
// our own is added to the end of [autoexec]: it writes a marker file, since
// the emulator sends no event when its shell has run the last line. Once the
// marker is there, every new or changed file of C: is written back into DIR,
// under the name the emulator shows (DOS upper-case 8.3 for what DOS
// programs create).
//
// Exit status:
//   0  the autoexec ran to its end and the files are back in DIR
//   3  the emulator died with a WebAssembly RuntimeError ("null function or
//      function signature mismatch"); a pause inside DOS's close of a
//      redirected standard output at a program's end was the known cause,
//      which our programs avoid by closing it themselves first
//   4  no marker within the timeout (default 30 s): the machine hangs
//   5  the emulator stopped by itself before the autoexec's end (DOSBox-X
//      left its main loop: its exit() on an internal error, say)
//   2  bad arguments, or the emulator package is not installed (npm ci here)
//   1  anything else that went wrong in this script
// Every status but 0 ends the log with one line: the status, how far the run
// got and the last things the emulator said.
"use strict";

// Deep enough for a crash inside a program run by the shell.
Error.stackTraceLimit = 64;

const fs = require("fs");
const path = require("path");

const markerName = "XMSKITX.END";
// Set in the environment of the process that runs one session.
const sessionVariable = "XMSKIT_DOSBOX_X_SESSION";
const inSession = process.env[sessionVariable] === "1";
const pollMilliseconds = 100;

function usage(text) {
    process.stderr.write(`run.js: ${text}\nusage: node run.js CONF DIR [TIMEOUT_SECONDS]\n`);
    process.exit(2);
}

function isCrash(error) {
    return error instanceof WebAssembly.RuntimeError ||
        (error && error.name === "RuntimeError") ||
        /null function or function signature mismatch/.test(String(error && (error.stack || error.message || error)));
}

// Where the run got to and the last things the emulator said, for the line
// that every unsuccessful end writes: no end of a run is silent.
const progress = { stage: "loading the emulator", said: [] };
function note(text) {
    const line = String(text).replace(/\s+/g, " ").trim();
    if (line === "") return;
    progress.said.push(line.length > 160 ? line.slice(0, 160) + "..." : line);
    if (progress.said.length > 4) progress.said.shift();
}
// A status passed on from a session comes with the session's own line.
let passedOn = false;
process.on("exit", (code) => {
    if (code === 0 || passedOn) return;
    const said = progress.said.length ? progress.said.join(" | ") : "nothing";
    // Only synchronous work runs here.
    try {
        fs.writeSync(2, `run.js: status ${code} while ${progress.stage}; the emulator last said: ${said}\n`);
    } catch (error) {
        // A log that cannot be written leaves nothing else to do.
    }
});

// A crash's stack names the emulator's functions: wasm-function[N] is entry
// N of the package's dist/wdosbox-x.js.symbols. The innermost few go on the
// line that says it crashed (the suite shows that line), so that crashes can
// be told apart by where they happen; the whole stack down to the shell
// follows.
let symbolsFile = null;
function emulatorFrames(stack) {
    let names;
    try {
        names = new Map(fs.readFileSync(symbolsFile, "latin1").split("\n").map((line) => {
            const colon = line.indexOf(":");
            return [line.slice(0, colon), line.slice(colon + 1)];
        }));
    } catch (error) {
        names = new Map();
    }
    const frames = [];
    for (const line of stack.split("\n")) {
        const frame = /wasm-function\[(\d+)\]/.exec(line);
        if (frame) frames.push(names.get(frame[1]) || frame[0]);
    }
    return frames;
}

function describe(error) {
    try {
        if (error && error.stack) return String(error.stack).split("\n").slice(0, 8).join("\n");
        if (error && typeof error === "object") return `${error.name || "an object"}: ${error.message || JSON.stringify(error)}`;
        return String(error);
    } catch (failure) {
        return "something that cannot be shown";
    }
}

function describeCrash(error) {
    try {
        const frames = error && error.stack ? emulatorFrames(String(error.stack)) : [];
        if (frames.length === 0) return describe(error);
        const innermost = frames.slice(0, 5).map((name) => name.replace(/\(.*$/, "")).join(" < ");
        return `${error.name}: ${error.message} in ${innermost}\n    at ${frames.join("\n    at ")}`;
    } catch (failure) {
        return describe(error);
    }
}

// A crash may surface as a rejected promise inside the emulator's own code,
// out of reach of our await.
function die(error) {
    if (isCrash(error)) {
        process.stderr.write(`run.js: the emulator crashed: ${describeCrash(error)}\n`);
        process.exit(3);
    }
    process.stderr.write(`run.js: ${describe(error)}\n`);
    process.exit(1);
}
process.on("uncaughtException", die);
process.on("unhandledRejection", die);

// The emulator's own code catches what ends its main loop (a crash met while
// it resumes from a pause, its exit() after an internal error, a return from
// its main) and only logs it; the run would then wait for its timeout.
function endedByItself(error) {
    if (isCrash(error)) die(error);
    process.stderr.write(`run.js: the emulator stopped by itself: ${describe(error)}\n`);
    process.exit(5);
}

// The marker goes after the last line of [autoexec], wherever that section
// stands in the configuration.
function withMarker(conf) {
    const lines = conf.replace(/\r\n/g, "\n").split("\n");
    const start = lines.findIndex((line) => /^\s*\[autoexec\]\s*$/i.test(line));
    if (start < 0) usage("the configuration has no [autoexec] section");
    let end = lines.length;
    for (let i = start + 1; i < lines.length; ++i) {
        if (/^\s*\[[^\]]+\]\s*$/.test(lines[i])) {
            end = i;
            break;
        }
    }
    while (end > start + 1 && lines[end - 1].trim() === "") --end;
    lines.splice(end, 0, `echo done> C:\\${markerName}`);
    return lines.join("\n") + "\n";
}

function loadEmulators() {
    const here = __dirname;
    let entry;
    try {
        entry = require.resolve("emulators", { paths: [here] });
    } catch (error) {
        usage(`the package "emulators" is not installed: run "npm ci" in ${here}`);
    }
    require(entry);
    const emulators = globalThis.emulators;
    if (!emulators || typeof emulators.dosboxXNode !== "function") usage("the package \"emulators\" offers no dosboxXNode");
    emulators.pathPrefix = path.join(path.dirname(entry), path.sep);
    symbolsFile = path.join(path.dirname(entry), "wdosbox-x.js.symbols");
    return emulators;
}

function regularFiles(dir) {
    return fs.readdirSync(dir, { withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => entry.name);
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

function parseArguments() {
    const [confFile, dir, timeoutText] = process.argv.slice(2);
    if (!confFile || !dir || process.argv.length > 5) usage("needs CONF and DIR");
    const timeoutSeconds = timeoutText === undefined ? 30 : Number(timeoutText);
    if (!(timeoutSeconds > 0)) usage(`bad timeout "${timeoutText}"`);
    let conf;
    try {
        conf = fs.readFileSync(confFile, "latin1");
    } catch (error) {
        usage(`cannot read ${confFile}`);
    }
    if (!fs.existsSync(dir) || !fs.statSync(dir).isDirectory()) usage(`${dir} is not a folder`);
    return { confFile, dir, timeoutSeconds, conf };
}

// One session in a process of its own; its output kept, each piece with its
// stream, in the order it came.
function session(timeoutSeconds) {
    const { spawn } = require("child_process");
    return new Promise((resolve) => {
        const output = [];
        const child = spawn(process.execPath, [__filename, ...process.argv.slice(2)],
            { env: { ...process.env, [sessionVariable]: "1" }, stdio: ["ignore", "pipe", "pipe"] });
        child.stdout.on("data", (chunk) => output.push([1, chunk]));
        child.stderr.on("data", (chunk) => output.push([2, chunk]));
        // The session's own limit needs its event loop, which a hung
        // emulator may hold.
        let killed = false;
        const limit = setTimeout(() => {
            killed = true;
            child.kill("SIGKILL");
        }, (timeoutSeconds + 30) * 1000);
        child.on("error", (error) => {
            output.push([2, Buffer.from(`run.js: cannot start a session: ${describe(error)}\n`)]);
        });
        child.on("close", (code, signal) => {
            clearTimeout(limit);
            if (killed) {
                output.push([2, Buffer.from(`run.js: status 4: the session did not end within ${timeoutSeconds + 30} s and was killed\n`)]);
                resolve({ status: 4, output });
            } else {
                resolve({ status: code === null ? 128 + (require("os").constants.signals[signal] || 0) : code, output });
            }
        });
    });
}

// What a session said of the emulator's fault: its line that says so, else
// its first and last lines.
function faultOf(output) {
    const text = Buffer.concat(output.map(([, chunk]) => chunk)).toString("latin1");
    const line = text.split("\n").find((l) => l.startsWith("run.js: the emulator "));
    if (line) return line.slice("run.js: ".length, "run.js: ".length + 300);
    const lines = text.trim().split("\n");
    if (lines.length === 0 || lines[0] === "") return "(nothing)";
    return lines[0].slice(0, 300) + (lines.length > 1 ? ` ... ${lines[lines.length - 1].slice(0, 400)}` : "");
}

// DIR as it was given, for a session run again.
function restore(dir, given) {
    for (const name of regularFiles(dir)) {
        if (!given.has(name)) fs.unlinkSync(path.join(dir, name));
    }
    for (const [name, contents] of given) fs.writeFileSync(path.join(dir, name), contents);
}

async function supervise() {
    const { runAgainAfterCrash } = require("./crash-rule.js");
    const { confFile, dir, timeoutSeconds, conf } = parseArguments();
    const given = new Map(regularFiles(dir).map((name) => [name, fs.readFileSync(path.join(dir, name))]));
    const crashLog = (run, output) =>
        fs.writeFileSync(path.join(path.dirname(confFile), `crash${run}.log`), Buffer.concat(output.map(([, chunk]) => chunk)));
    // The statuses of the emulator's own fault (die and endedByItself), as
    // the line that runs again words them; null for any other.
    const what = (status) => ({ 3: "crashed", 5: "stopped by itself" })[status] || null;
    let lastOutput = [];
    const { outcome } = await runAgainAfterCrash(async (run) => {
        if (run > 1) restore(dir, given);
        const result = await session(timeoutSeconds);
        lastOutput = result.output;
        if (what(result.status)) crashLog(run, result.output);
        return result;
    }, {
        crashOf: ({ status }) => what(status),
        fixedSpeed: /^\s*cycles\s*=\s*fixed\b/im.test(conf),
        onRunAgain: (reason) => {
            fs.writeSync(2, `run.js: DOSBox-X ${reason}, run again (${faultOf(lastOutput)})\n`);
        },
    });
    for (const [stream, chunk] of outcome.output) fs.writeSync(stream, chunk);
    passedOn = true;
    process.exit(outcome.status);
}

async function main() {
    const { dir, timeoutSeconds, conf } = parseArguments();
    const emulators = loadEmulators();
    const given = new Map();
    const files = [{ dosboxConf: withMarker(conf), jsdosConf: { version: "8.4.2" } }];
    for (const name of regularFiles(dir)) {
        const contents = new Uint8Array(fs.readFileSync(path.join(dir, name)));
        given.set(name, contents);
        files.push({ path: name, contents });
    }

    // The start itself may hang as well as the programs.
    setTimeout(() => {
        process.stderr.write(`run.js: no end of the autoexec within ${timeoutSeconds} s\n`);
        process.exit(4);
    }, timeoutSeconds * 1000);
    progress.stage = "starting the emulator";
    const machine = await emulators.dosboxXNode(files, {});
    progress.stage = "running the autoexec";
    machine.events().onMessage((type, ...args) => note(`${type}: ${args.join(" ")}`));
    machine.events().onStdout((text) => note(`stdout: ${text}`));
    const module = machine.transport && machine.transport.module;
    if (module && typeof module.uncaught === "function") module.uncaught = endedByItself;
    // An end that sends only the exit event leaves fsTree unanswered.
    setInterval(() => {
        if (machine.exited === true) endedByItself("it sent its exit event");
    }, pollMilliseconds);
    let tree;
    for (;;) {
        tree = await machine.fsTree();
        if ((tree.nodes || []).some((node) => node.name === markerName && node.nodes === null)) break;
        await sleep(pollMilliseconds);
    }
    progress.stage = "reading back the files (the autoexec has ended)";

    let written = 0;
    for (const node of tree.nodes) {
        if (node.nodes !== null || node.name === markerName) continue;
        progress.stage = `reading back ${node.name} (the autoexec has ended, ${written} files written back)`;
        const contents = await machine.fsReadFile(node.name);
        const before = given.get(node.name);
        if (before && Buffer.compare(Buffer.from(before), Buffer.from(contents)) === 0) continue;
        progress.stage = `writing back ${node.name} (the autoexec has ended, ${written} files written back)`;
        fs.writeFileSync(path.join(dir, node.name), contents);
        ++written;
    }
    progress.stage = `ending (${written} files written back)`;
    process.exit(0);
}

if (inSession) main().catch(die);
else supervise().catch(die);
