// The page: DOSBox-X (npm "emulators", in a worker) with the kit's programs
// on C:, buttons that run them, the keyboard when the screen has the focus,
// the screen read back as text, and a fresh start after a crash.
//
// window.xmskitPage is the page's interface for its test and its benchmark;
// every wait in it ends on what a frame shows (or on the emulator's own
// events), never after a fixed time.
"use strict";

(function () {
    const disk = window.xmskitDisk;
    const programs = window.xmskitPrograms;
    const { keyOfCode, keysOfChar, shift, control } = window.Keys;

    // The machine's configuration comes with C: (cmake/web.cmake).
    const dosboxConf = disk.dosboxConf;
    const promptLine = /^[A-Z]:\\[^>]*>$/;

    const canvas = document.getElementById("screen");
    const context = canvas.getContext("2d");
    const statusLine = document.getElementById("status");
    const freshStart = document.getElementById("fresh-start");

    // One machine at a time: a fresh start makes a new one.
    let machine = null;
    // Milliseconds since the page began to load: when the machine was started,
    // its first frame, and its first prompt with the characters learned.
    // enter: the last Enter that started a program.
    const timings = { boot: null, firstFrame: null, ready: null, enter: null };

    function base64Bytes(text) {
        const raw = atob(text);
        const bytes = new Uint8Array(raw.length);
        for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
        return bytes;
    }

    // Where the emulator's files come from: beside the page when it is
    // served; inline when it is opened from a folder, where Chromium lets a
    // page load no file. There the page hands the package (8.4.2, pinned)
    // what it would load: it takes a module already compiled under
    // window.compiled.WDOSBOXX, and fetches the worker's script from
    // pathPrefix + wdosboxxJs, here a blob.
    let emulatorLoaded = null;
    function loadEmulator() {
        if (emulatorLoaded) return emulatorLoaded;
        emulatorLoaded = (async () => {
            const inline = window.xmskitInlineEmulator;
            if (!inline) {
                emulators.pathPrefix = "emu/";
                return;
            }
            const script = new Blob([base64Bytes(inline.workerScript)], { type: "text/javascript" });
            emulators.pathPrefix = "";
            emulators.wdosboxxJs = URL.createObjectURL(script);
            const wasmModule = await WebAssembly.compile(base64Bytes(inline.wasm));
            window.compiled = window.compiled || {};
            window.compiled.WDOSBOXX = Promise.resolve({ wasmModule });
        })();
        return emulatorLoaded;
    }

    // The worker that runs the emulator, so that an error in it is seen even
    // where the package does not pass it on.
    const NativeWorker = window.Worker;
    let lastWorker = null;
    window.Worker = function (...args) {
        const worker = new NativeWorker(...args);
        lastWorker = worker;
        return worker;
    };
    window.Worker.prototype = NativeWorker.prototype;

    function setStatus(text, kind) {
        statusLine.textContent = text;
        statusLine.className = kind || "";
    }

    // --- the machine --------------------------------------------------------

    function newMachine() {
        return {
            ci: null,
            worker: null,
            reader: new ScreenReader(),
            frame: null,          // { rgb, width, height } of the last frame
            lines: null,          // the screen as text, at the last frame
            waiters: [],
            running: null,        // { name, started } of the program a button typed, until its prompt is back
            cursor: null,         // { row, column } of the cursor, while the screen is as when it was seen
            ready: false,
            crashed: null,        // why DOSBox-X died, and crashedWhen: at what
            startFailed: null,    // why it could not be started
            exiting: false,
            started: performance.now(),
            said: null,           // the last line it printed on its console
            drawPending: false,
            image: null,
        };
    }

    // The new machine is the page's at once, so that every wait from now on
    // is on it.
    async function boot() {
        const m = newMachine();
        machine = m;
        timings.boot = performance.now();
        timings.firstFrame = null;
        timings.ready = null;
        setStatus("Starting DOSBox-X...");
        freshStart.hidden = true;
        updateButtons();
        try {
            await loadEmulator();
            const files = [{ dosboxConf, jsdosConf: { version: "8.4.2" } }];
            for (const file of disk.files) files.push({ path: file.path, contents: base64Bytes(file.base64) });
            const ci = await emulators.dosboxXWorker(files, {});
            if (machine !== m) {
                ci.exit().catch(() => {});
                return;
            }
            m.ci = ci;
            m.worker = lastWorker;
            if (m.worker) m.worker.addEventListener("error", (event) => crashed(m, event.message || "an error in its worker"));
            const events = ci.events();
            events.onFrame((rgb) => onFrame(m, rgb));
            events.onStdout((text) => {
                const line = text.replace(/\x1b\[[0-9;]*[A-Za-z]/g, "").trim();
                if (line !== "") m.said = line.length > 60 ? `${line.slice(0, 60)}...` : line;
            });
            events.onMessage((type, ...args) => {
                const text = args.join(" ");
                if (type === "error" && /Backend crashed|^\[undefined\]/.test(text)) {
                    crashed(m, text.replace(/^\[[^\]]*\]/, "").replace(/^Backend crashed, cause: /, ""));
                }
            });
            events.onExit(() => {
                if (!m.exiting) crashed(m, "it stopped by itself");
            });
            setStatus("DOSBox-X is booting...");
        } catch (error) {
            // Its files could not be had, say: not a crash of DOSBox-X.
            stopped(m, String(error && error.message ? error.message : error), "could not start");
        }
    }

    function crashed(m, reason) {
        stopped(m, reason, "crashed");
    }

    function stopped(m, reason, how) {
        if (m !== machine || m.crashed || m.startFailed) return;
        const seconds = ((performance.now() - m.started) / 1000).toFixed(1);
        const said = m.said ? `, the last it printed "${m.said}"` : "";
        const when = (!m.ready ? "while it booted" : m.running ? `while ${m.running.name} ran` : "at the prompt") +
            ` (${seconds} s after its start${said})`;
        if (how === "crashed") {
            m.crashed = reason;
            m.crashedWhen = when;
        } else {
            m.startFailed = reason;
        }
        m.ready = false;
        setStatus(how === "crashed" ? `DOSBox-X crashed (${reason}) ${when}; the screen shows where it stopped.`
            : `DOSBox-X could not start (${reason}).`, "crash");
        freshStart.hidden = false;
        const waiters = m.waiters;
        m.waiters = [];
        for (const waiter of waiters) waiter.fail(new Error(`the emulator ${how}: ${reason}`));
        updateButtons();
    }

    function restart() {
        const old = machine;
        const booted = boot();
        if (old && old.ci) {
            old.exiting = true;
            // A crashed machine may not answer; its worker ends all the same.
            old.ci.exit().catch(() => {}).finally(() => old.worker && old.worker.terminate());
        }
        return booted;
    }

    function onFrame(m, rgb) {
        if (m !== machine || m.crashed || m.startFailed || !rgb) return;
        const width = m.ci.width();
        const height = m.ci.height();
        if (timings.firstFrame === null) timings.firstFrame = performance.now();
        m.frame = { rgb, width, height };
        if (!m.reader.learned) m.reader.learn(rgb, width, height);
        const lines = m.reader.learned ? m.reader.read(rgb, width, height) : null;
        // Where the cursor was last seen, while the screen stays as it was
        // then.
        if (lines && m.reader.cursor) {
            m.cursor = m.reader.cursor;
        } else if (!lines || !m.lines || lines.some((line, row) => line !== m.lines[row])) {
            m.cursor = null;
        }
        m.lines = lines;
        if (!m.ready && m.lines && idle(m.lines)) {
            m.ready = true;
            timings.ready = performance.now();
            setStatus("Ready: click a program's button, or click the screen and type a command.");
        }
        if (m.running && m.running.started && m.lines && idle(m.lines)) programEnded(m);
        updateButtons();
        for (const waiter of m.waiters.slice()) waiter.check();
        scheduleDraw(m);
    }

    function scheduleDraw(m) {
        if (m.drawPending) return;
        m.drawPending = true;
        requestAnimationFrame(() => {
            m.drawPending = false;
            const frame = m.frame;
            if (!frame) return;
            if (canvas.width !== frame.width || canvas.height !== frame.height) {
                canvas.width = frame.width;
                canvas.height = frame.height;
            }
            if (!m.image || m.image.width !== frame.width || m.image.height !== frame.height) {
                m.image = context.createImageData(frame.width, frame.height);
            }
            const out = m.image.data;
            const rgb = frame.rgb;
            for (let i = 0, o = 0; i < frame.width * frame.height * 3; i += 3, o += 4) {
                out[o] = rgb[i];
                out[o + 1] = rgb[i + 1];
                out[o + 2] = rgb[i + 2];
                out[o + 3] = 255;
            }
            context.putImageData(m.image, 0, 0);
        });
    }

    // Where the shell waits for a command ({ row, column } of the cursor), or
    // null: the last line with text on it is a bare prompt, or the cursor
    // stands right after one. A program may leave text below it and after it
    // on its row, as STASHVW leaves its last image, which the shell writes
    // over.
    function promptAt(lines, cursor = machine.cursor) {
        for (let row = lines.length - 1; row >= 0; --row) {
            const text = lines[row].trimEnd();
            if (text === "") continue;
            if (promptLine.test(text)) return { row, column: text.length };
            break;
        }
        if (cursor && promptLine.test(lines[cursor.row].slice(0, cursor.column))) return { ...cursor };
        return null;
    }

    function idle(lines) {
        return promptAt(lines) !== null;
    }

    // --- waits on the screen -----------------------------------------------

    function waitFor(test, what, timeoutMs) {
        const m = machine;
        return new Promise((resolve, reject) => {
            const waiter = {
                check() {
                    if (!m.lines) return;
                    let answer;
                    try {
                        answer = test(m.lines);
                    } catch (error) {
                        waiter.fail(error);
                        return;
                    }
                    if (answer) {
                        waiter.done();
                        resolve({ lines: m.lines.slice(), at: performance.now() });
                    }
                },
                fail(error) {
                    waiter.done();
                    reject(error);
                },
                done() {
                    clearTimeout(waiter.timer);
                    m.waiters = m.waiters.filter((w) => w !== waiter);
                },
            };
            // Only a limit: the wait itself ends on a frame.
            waiter.timer = setTimeout(() => {
                const screen = m.lines ? m.lines.map((line) => line.trimEnd()).join("\n") : "(no screen read yet)";
                waiter.fail(new Error(`no screen showed ${what} within ${timeoutMs} ms; the screen:\n${screen}`));
            }, timeoutMs);
            if (m.crashed || m.startFailed) {
                waiter.fail(new Error(m.crashed ? `the emulator crashed: ${m.crashed}` : `the emulator could not start: ${m.startFailed}`));
                return;
            }
            m.waiters.push(waiter);
            waiter.check();
        });
    }

    function waitForReady(timeoutMs = 30000) {
        return waitFor(() => machine.ready, "a DOS prompt", timeoutMs).then(() => ({ ...timings }));
    }

    function waitForText(text, timeoutMs = 20000) {
        return waitFor((lines) => lines.some((line) => line.includes(text)), JSON.stringify(text), timeoutMs);
    }

    function waitForPrompt(timeoutMs = 20000) {
        return waitFor(idle, "a DOS prompt", timeoutMs);
    }

    // The screen reads as these lines (trailing blanks aside).
    function waitForScreen(expected, timeoutMs = 20000) {
        const want = expected.map((line) => line.trimEnd());
        return waitFor((lines) => lines.every((line, row) => line.trimEnd() === (want[row] || "")), "the expected screen", timeoutMs);
    }

    // Every cell of the screen is this character.
    function waitForFill(ch, timeoutMs = 20000) {
        return waitFor((lines) => lines.every((line) => line === ch.repeat(line.length)), `a screen full of ${ch}`, timeoutMs);
    }

    // --- the keyboard -------------------------------------------------------

    function sendKey(key, pressed) {
        if (machine && machine.ci && !machine.crashed) machine.ci.sendKeyEvent(key, pressed);
    }

    function typeText(text) {
        for (const ch of text) {
            const keys = keysOfChar(ch);
            if (!keys) throw new Error(`no key types ${JSON.stringify(ch)}`);
            if (keys.shift) sendKey(shift, true);
            if (keys.control) sendKey(control, true);
            sendKey(keys.key, true);
            sendKey(keys.key, false);
            if (keys.control) sendKey(control, false);
            if (keys.shift) sendKey(shift, false);
        }
    }

    const held = new Set();
    canvas.addEventListener("keydown", (event) => {
        const key = keyOfCode(event.code);
        if (key === null) return;
        event.preventDefault();
        if (!held.has(key)) held.add(key);
        sendKey(key, true);
    });
    canvas.addEventListener("keyup", (event) => {
        const key = keyOfCode(event.code);
        if (key === null) return;
        event.preventDefault();
        held.delete(key);
        sendKey(key, false);
    });
    // A key held when the screen loses the focus would stay down in DOS.
    canvas.addEventListener("blur", () => {
        for (const key of held) sendKey(key, false);
        held.clear();
    });
    canvas.addEventListener("mousedown", () => canvas.focus());

    // --- the programs -------------------------------------------------------

    // Types the command at the prompt and Enter once the screen shows it
    // typed; resolves with the time the Enter went.
    async function run(command, timeoutMs = 20000) {
        const m = machine;
        if (!m || !m.ready || m.crashed) throw new Error("the machine is not at its prompt");
        const lines = m.lines;
        if (!idle(lines)) throw new Error("a program is running");
        const prompt = promptAt(lines);
        const typed = (lines[prompt.row].slice(0, prompt.column) + command).toUpperCase();
        m.running = { name: command.split(" ")[0].toUpperCase(), started: false };
        updateButtons();
        typeText(command);
        try {
            await waitFor((now) => now[prompt.row].toUpperCase().startsWith(typed), JSON.stringify(typed), timeoutMs);
        } catch (error) {
            m.running = null;
            updateButtons();
            throw error;
        }
        const program = programs.find((p) => p.name === m.running.name);
        setStatus(program ? `${program.name} is running. ${program.keys}` : `${command} is running.`);
        const enter = performance.now();
        timings.enter = enter;
        m.running.started = true;
        typeText("\r");
        return { enter };
    }

    function programEnded(m) {
        m.running = null;
        setStatus("Ready: the program has ended. Click a program's button, or click the screen and type a command.");
        showPrinted(m);
    }

    async function printed(m = machine) {
        const tree = await m.ci.fsTree();
        const capture = (tree.nodes || []).find((node) => node.name === "capture" && node.nodes);
        const files = capture ? capture.nodes.filter((node) => node.nodes === null).map((node) => node.name).sort() : [];
        let text = "";
        for (const name of files) text += new TextDecoder("latin1").decode(await m.ci.fsReadFile(`capture/${name}`));
        return text;
    }

    async function showPrinted(m) {
        try {
            const text = await printed(m);
            if (m !== machine) return;
            // Control bytes (PORTSCAN prints NULs) shown as \xHH.
            const shown = text.replace(/\r\n/g, "\n")
                .replace(/[\x00-\x08\x0b-\x1f\x7f-\xff]/g, (ch) => `\\x${ch.charCodeAt(0).toString(16).padStart(2, "0").toUpperCase()}`);
            document.getElementById("printer").textContent = text === "" ? "(nothing yet)" : shown;
        } catch (error) {
            // The machine may have gone meanwhile; the next end tries again.
        }
    }

    function updateButtons() {
        const m = machine;
        const free = !!(m && m.ready && !m.crashed && !m.running && m.lines && idle(m.lines));
        for (const button of document.querySelectorAll("button.run")) button.disabled = !free;
        document.getElementById("copy").disabled = !(m && m.lines);
    }

    function screenText() {
        const m = machine;
        if (!m || !m.lines) return "";
        const lines = m.lines.map((line) => line.trimEnd());
        while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
        return lines.join("\n") + "\n";
    }

    function buildProgramList() {
        const list = document.getElementById("programs");
        for (const program of programs) {
            const card = document.createElement("section");
            card.className = "program";
            const title = document.createElement("h2");
            title.textContent = program.name;
            card.appendChild(title);
            const controls = document.createElement("div");
            controls.className = "controls";
            const button = document.createElement("button");
            button.className = "run";
            button.id = `run-${program.name}`;
            button.textContent = `Run ${program.name}`;
            const args = document.createElement("select");
            args.id = `args-${program.name}`;
            args.setAttribute("aria-label", `arguments of ${program.name}`);
            for (const choice of program.args) {
                const option = document.createElement("option");
                option.value = choice;
                option.textContent = choice === "" ? "(no arguments)" : choice;
                args.appendChild(option);
            }
            args.hidden = program.args.length < 2;
            button.addEventListener("click", () => {
                const command = args.value === "" ? program.name : `${program.name} ${args.value}`;
                run(command).catch((error) => setStatus(String(error.message || error), "crash"));
                canvas.focus();
            });
            controls.append(button, args);
            card.appendChild(controls);
            const keys = document.createElement("p");
            keys.className = "keys";
            keys.textContent = `Keys: ${program.keys}`;
            card.appendChild(keys);
            const doc = document.createElement("details");
            doc.open = true;
            const summary = document.createElement("summary");
            summary.textContent = "What it does";
            const text = document.createElement("pre");
            text.textContent = disk.docs[program.name] || "";
            doc.append(summary, text);
            card.appendChild(doc);
            list.appendChild(card);
        }
    }

    async function copyScreen() {
        const text = screenText();
        const shown = document.getElementById("screen-text");
        shown.value = text;
        shown.hidden = false;
        try {
            await navigator.clipboard.writeText(text);
            setStatus("The screen is on the clipboard as text (and below the screen).");
        } catch (error) {
            // No clipboard for this page (a folder, an old browser): the text
            // stands selected for Ctrl-C.
            shown.focus();
            shown.select();
            setStatus("The screen's text is below, selected: press Ctrl-C to copy it.");
        }
    }

    buildProgramList();
    document.getElementById("copy").addEventListener("click", copyScreen);
    freshStart.addEventListener("click", () => restart());
    canvas.addEventListener("focus", () => canvas.classList.add("typing"));
    canvas.addEventListener("blur", () => canvas.classList.remove("typing"));

    window.xmskitPage = {
        waitForReady, waitForText, waitForPrompt, waitForScreen, waitForFill, run, typeText, screenText, restart,
        lines: () => (machine && machine.lines ? machine.lines.slice() : null),
        cursor: () => (machine ? machine.cursor : null),
        prompt: () => (machine && machine.lines ? promptAt(machine.lines) : null),
        printed: () => printed(),
        crashed: () => (machine && machine.crashed ? `${machine.crashed} ${machine.crashedWhen}` : null),
        worker: () => (machine ? machine.worker : null),
        timings: () => ({ ...timings }),
    };
    boot();
})();
