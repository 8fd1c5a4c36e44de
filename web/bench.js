#!/usr/bin/env node
// The page's figures, for reading (nothing here fails on a figure): the
// page's weight, the time from loading the page to a usable DOS prompt, and
// each program's run from its Enter to its last screen (keys typed as the
// test types them, each once the screen asks for it).
//
//   node web/bench.js [BOOTS]      (after the web target and web_table_texts)
//
// Each boot is a fresh browser context, so the page and the emulator are
// loaded as on a first visit. Goals: a prompt in at most 3 s, the page at
// most 9 MB, XMSTOUR's Enter to the prompt in at most 200 ms.
"use strict";

const zlib = require("zlib");
const { servedPage, serve, launch, checkBuilt, openPage, tableTexts, EmulatorCrash } = require("./tests/browser.js");
const { cases, requests, runCase } = require("./tests/page-cases.js");

function summary(values) {
    const sorted = values.slice().sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    return { median, min: sorted[0], max: sorted[sorted.length - 1] };
}

function ms(value) {
    return `${Math.round(value)} ms`;
}

function goal(met, text) {
    return `${text}: ${met ? "met" : "missed"}`;
}

async function main() {
    const boots = Number(process.argv[2] || 10);
    checkBuilt();
    const texts = tableTexts(requests());
    const server = await serve(servedPage, 0);
    const browser = await launch();
    const lines = [];
    const print = (line) => {
        lines.push(line);
        process.stdout.write(`${line}\n`);
    };
    try {
        print(`web page benchmark: Chromium ${browser.version()}, ${boots} boots, each in a fresh context`);

        // A boot or a run where DOSBox-X crashed gives no figure; it is
        // counted below the figures.
        const crashes = [];
        const ready = [];
        const firstFrame = [];
        let weight = null;
        for (let i = 0; i < boots; ++i) {
            const context = await browser.newContext();
            const loaded = [];
            // What crossed the network: the worker's blob is the package's
            // own copy of a script it fetched.
            context.on("requestfinished", (request) => {
                if (/^https?:/.test(request.url())) loaded.push(request);
            });
            let opened;
            try {
                opened = await openPage(context, server.url);
            } catch (error) {
                if (!(error instanceof EmulatorCrash)) throw error;
                crashes.push(`boot ${i + 1}: ${error.reason}`);
                await context.close();
                continue;
            }
            const { page, timings } = opened;
            ready.push(timings.ready);
            firstFrame.push(timings.firstFrame);
            if (weight === null) {
                weight = { requests: loaded.length, bytes: 0, gzipped: 0, wasm: 0 };
                for (const request of loaded) {
                    const body = await (await request.response()).body();
                    weight.bytes += body.length;
                    weight.gzipped += zlib.gzipSync(body).length;
                    if (request.url().endsWith(".wasm")) weight.wasm = body.length;
                }
            }
            await page.close();
            await context.close();
        }
        const mb = (bytes) => `${(bytes / 1e6).toFixed(2)} MB`;
        print(`page weight: ${mb(weight.bytes)} in ${weight.requests} requests (the wasm ${mb(weight.wasm)}; gzipped ${mb(weight.gzipped)}); ${goal(weight.bytes <= 9e6, "goal at most 9 MB")}`);
        const f = summary(firstFrame);
        print(`first frame: median ${ms(f.median)} (${ms(f.min)} to ${ms(f.max)})`);
        const r = summary(ready);
        print(`usable prompt: median ${ms(r.median)} (${ms(r.min)} to ${ms(r.max)}); ${goal(r.max <= 3000, "goal at most 3 s")}`);

        // Every program on one booted page, several times over: runs that
        // follow each other as a person's do.
        const runs = Number(process.env.XMSKIT_WEB_BENCH_RUNS || 5);
        const context = await browser.newContext();
        let page = null;
        const times = new Map();
        for (let round = 0; round < runs; ++round) {
            for (const [index, c] of cases.entries()) {
                const label = c.args ? `${c.program} ${c.args}` : c.program;
                if (!times.has(label)) times.set(label, []);
                try {
                    if (page === null) page = (await openPage(context, server.url)).page;
                    times.get(label).push(await runCase(page, c, index, texts));
                } catch (error) {
                    if (!(error instanceof EmulatorCrash)) throw error;
                    crashes.push(`${label}, round ${round + 1}: ${error.reason}`);
                    await page.close();
                    page = null;
                }
            }
        }
        for (const [label, values] of times) {
            const s = summary(values);
            const keys = cases.find((c) => (c.args ? `${c.program} ${c.args}` : c.program) === label).steps.some((step) => step.keys);
            const what = keys ? "Enter to its last screen, keys typed on the way" : "Enter to the prompt";
            const target = label === "XMSTOUR" ? `; ${goal(s.max <= 200, "goal at most 200 ms")}` : "";
            print(`${label.padEnd(12)} ${what}: median ${ms(s.median)} (${ms(s.min)} to ${ms(s.max)}, ${values.length} runs)${target}`);
        }
        await context.close();
        print(`DOSBox-X crashed ${crashes.length} times (that boot or run gives no figure)${crashes.map((c) => `\n  ${c}`).join("")}`);
    } finally {
        await browser.close();
        server.server.close();
    }
}

main().catch((error) => {
    process.stderr.write(`bench.js: ${error.stack || error}\n`);
    process.exit(1);
});
