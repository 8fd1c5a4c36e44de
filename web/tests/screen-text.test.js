// The screen reader on frames drawn here with a font of the test's own: it
// learns the shapes only from the glyph lines shown alike twice and never
// from a frame torn while DOS wrote them, then reads text and the cursor.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert");
const { ScreenReader } = require("../src/screen-text.js");

const width = 720;
const height = 400;
const cellWidth = 9;
const cellHeight = 16;

// Each character its own pattern in rows 1 to 12, as a font's glyphs are:
// the top row and the cursor's rows stay blank.
function glyph(ch) {
    const code = ch.charCodeAt(0);
    const rows = new Array(cellHeight).fill(0);
    if (ch === " ") return rows;
    if (code === 0xdb) return rows.map(() => (1 << cellWidth) - 1);
    for (let y = 1; y <= 12; ++y) rows[y] = (code * 2654435761 * y >>> 7) & 0x1fe;
    rows[1] |= 0x100;
    return rows;
}

const cursorBar = (1 << cellWidth) - 2;

// A frame of 25 lines: white on black, the cursor's bar at a cell if given.
function frame(lines, cursor) {
    const rgb = new Uint8Array(width * height * 3);
    lines.forEach((line, row) => {
        for (let column = 0; column < 80; ++column) {
            const rows = glyph(line[column] || " ").slice();
            if (cursor && cursor.row === row && cursor.column === column) {
                rows[cellHeight - 3] |= cursorBar;
                rows[cellHeight - 2] |= cursorBar;
            }
            for (let y = 0; y < cellHeight; ++y) {
                for (let x = 0; x < cellWidth; ++x) {
                    if (!(rows[y] & (1 << (cellWidth - 1 - x)))) continue;
                    const at = ((row * cellHeight + y) * width + column * cellWidth + x) * 3;
                    rgb.fill(255, at, at + 3);
                }
            }
        }
    });
    return rgb;
}

function screen(top) {
    const lines = new Array(25).fill("");
    top.forEach((line, i) => { lines[i] = line; });
    return lines;
}

const glyphLines = ScreenReader.glyphText.split("\r\n").filter((line) => line !== "");

test("the shapes are learned from the glyph lines shown alike in two frames", () => {
    const reader = new ScreenReader();
    const shown = frame(screen(["C:\\>TYPE WELCOME.TXT", ...glyphLines, "C:\\>"]), { row: 3, column: 4 });
    assert.strictEqual(reader.learn(shown, width, height), false);
    assert.strictEqual(reader.learn(shown, width, height), true);
    const text = "Hello, {world} | 0x7FFF ~ 100%";
    const lines = reader.read(frame(screen([text, "C:\\>"]), { row: 1, column: 4 }), width, height);
    assert.strictEqual(lines[0].trimEnd(), text);
    assert.strictEqual(lines[1].trimEnd(), "C:\\>");
    assert.deepStrictEqual(reader.cursor, { row: 1, column: 4 });
    assert.strictEqual(reader.read(frame(screen(["\x01"]), null), width, height)[0][0], ScreenReader.unknown);
});

// The emulator draws a frame from the top while DOS goes on writing: the
// first glyph line caught with the cursor where "*" was still to come, the
// second already written.
test("a frame torn with the cursor in a glyph line teaches nothing", () => {
    const reader = new ScreenReader();
    const star = glyphLines[0].indexOf("*");
    const torn = [glyphLines[0].slice(0, star) + " " + glyphLines[0].slice(star + 1), glyphLines[1]];
    const tornFrame = frame(screen(torn), { row: 0, column: star });
    assert.strictEqual(reader.learn(tornFrame, width, height), false);
    assert.strictEqual(reader.learn(tornFrame, width, height), false);
    assert.strictEqual(reader.learned, false);
});
