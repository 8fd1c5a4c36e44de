// run.js over a stand-in of the emulator package, which dies of its own
// fault in the first sessions as each case says: what is run again, what
// is not, what the runner says and keeps, and its status.
//
//   node --test tests/dos/dosbox-x/run.test.js
"use strict";

const { test } = require("node:test");
const assert = require("node:assert");
const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

// The stand-in: session N (counted in SESSIONS beside the package) ends as
// the N-th entry of ENDS says ("crash", "stop", "fail"; past the list: the
// autoexec runs to its end and the session writes OUT.TXT back).
const standIn = `"use strict";
const fs = require("fs");
const path = require("path");
const here = path.join(__dirname, "..", "..", "..");
const ends = fs.readFileSync(path.join(here, "ENDS"), "latin1").split(" ").filter(Boolean);
globalThis.emulators = {
    dosboxXNode: async () => {
        const counter = path.join(here, "SESSIONS");
        const run = Number(fs.existsSync(counter) ? fs.readFileSync(counter, "latin1") : "0") + 1;
        fs.writeFileSync(counter, String(run));
        const end = ends[run - 1];
        // A crash while the files were written back leaves DIR changed.
        if (end === "crash") {
            fs.writeFileSync(path.join(process.argv[3], "LEFT.TXT"), "left");
            fs.writeFileSync(path.join(process.argv[3], "GIVEN.TXT"), "changed");
        }
        if (end === "crash") throw new WebAssembly.RuntimeError("unreachable (session " + run + ")");
        if (end === "fail") throw new Error("no such file (session " + run + ")");
        const events = { onMessage() {}, onStdout() {} };
        return {
            exited: end === "stop",
            events: () => events,
            fsTree: async () => (end === "stop" ? new Promise(() => {}) : { nodes: [{ name: "XMSKITX.END", nodes: null }, { name: "OUT.TXT", nodes: null }] }),
            fsReadFile: async () => new TextEncoder().encode("session " + run),
        };
    },
};
`;

function runner(ends, conf) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "xmskit-run-test-"));
    for (const file of ["run.js", "crash-rule.js"]) fs.copyFileSync(path.join(__dirname, file), path.join(dir, file));
    const pkg = path.join(dir, "node_modules", "emulators");
    fs.mkdirSync(path.join(pkg, "dist"), { recursive: true });
    fs.writeFileSync(path.join(pkg, "package.json"), JSON.stringify({ name: "emulators", main: "dist/emulators.js" }));
    fs.writeFileSync(path.join(pkg, "dist", "emulators.js"), standIn);
    fs.writeFileSync(path.join(dir, "ENDS"), ends.join(" "));
    const drive = path.join(dir, "c");
    fs.mkdirSync(drive);
    fs.writeFileSync(path.join(drive, "GIVEN.TXT"), "given");
    fs.writeFileSync(path.join(dir, "dosbox.conf"), conf);
    const env = { ...process.env };
    delete env.XMSKIT_DOSBOX_X_SESSION;
    const result = spawnSync(process.execPath, [path.join(dir, "run.js"), path.join(dir, "dosbox.conf"), drive, "20"],
        { env, encoding: "latin1", timeout: 60000 });
    const logs = fs.readdirSync(dir).filter((name) => /^crash\d+\.log$/.test(name)).sort();
    const files = Object.fromEntries(fs.readdirSync(drive).map((name) => [name, fs.readFileSync(path.join(drive, name), "latin1")]));
    const out = fs.existsSync(path.join(drive, "OUT.TXT")) ? fs.readFileSync(path.join(drive, "OUT.TXT"), "latin1") : null;
    const ranAgain = result.stderr.split("\n").filter((line) => line.startsWith("run.js: DOSBox-X "));
    fs.rmSync(dir, { recursive: true, force: true });
    return { status: result.status, ranAgain, logs, out, drive: files, stderr: result.stderr };
}

const atMax = "[cpu]\ncycles=max\n[autoexec]\nmount c .\nc:\n";
const atFixed = "[cpu]\ncycles=fixed 30000\n[autoexec]\nmount c .\nc:\n";

const cases = [
    { name: "no crash", ends: [], conf: atMax, status: 0, ranAgain: 0, logs: [], out: "session 1" },
    { name: "a crash, then a run", ends: ["crash"], conf: atMax, status: 0, ranAgain: 1, logs: ["crash1.log"], out: "session 2" },
    { name: "two crashes, then a run", ends: ["crash", "crash"], conf: atMax, status: 0, ranAgain: 2,
        logs: ["crash1.log", "crash2.log"], out: "session 3" },
    { name: "three crashes fail", ends: ["crash", "crash", "crash"], conf: atMax, status: 3, ranAgain: 2,
        logs: ["crash1.log", "crash2.log", "crash3.log"], out: null },
    { name: "stopped by itself, then a run", ends: ["stop"], conf: atMax, status: 0, ranAgain: 1, logs: ["crash1.log"],
        out: "session 2", said: /^run\.js: DOSBox-X stopped by itself, run again \(the emulator stopped by itself: it sent its exit event\)$/m },
    { name: "a crash at a fixed speed fails at once", ends: ["crash"], conf: atFixed, status: 3, ranAgain: 0,
        logs: ["crash1.log"], out: null },
    { name: "a failure of another kind is never run again", ends: ["fail"], conf: atMax, status: 1, ranAgain: 0, logs: [],
        out: null },
];

for (const c of cases) {
    test(c.name, () => {
        const r = runner(c.ends, c.conf);
        assert.strictEqual(r.status, c.status, r.stderr);
        assert.strictEqual(r.ranAgain.length, c.ranAgain, r.stderr);
        for (const line of r.ranAgain) {
            assert.match(line, /^run\.js: DOSBox-X (crashed|stopped by itself), run again \(the emulator .+\)$/);
        }
        if (c.said) assert.match(r.stderr, c.said);
        if (c.ends[0] === "crash" && c.ranAgain > 0) {
            assert.match(r.ranAgain[0], /^run\.js: DOSBox-X crashed, run again \(the emulator crashed: RuntimeError: unreachable \(session 1\)/);
        }
        assert.deepStrictEqual(r.logs, c.logs);
        assert.strictEqual(r.out, c.out);
        // A session run again meets DIR as it was given.
        if (c.status === 0) assert.deepStrictEqual(r.drive, { "GIVEN.TXT": "given", "OUT.TXT": c.out });
    });
}
