// Reads the text screen off the emulator's frames. DOSBox-X hands the page
// pixels, not the PC's text memory, so the page learns the shape of every
// printable character from a frame that shows them all at boot (the lines of
// C:\WELCOME.TXT that start with a full block), then turns any frame of the
// same text mode into 25 lines of 80 characters.
"use strict";

(function () {
    const columns = 80;
    const rows = 25;
    const firstPrintable = 0x21;
    const lastPrintable = 0x7e;
    // The glyph lines of WELCOME.TXT: a full block, then these characters.
    const glyphLines = [
        charRange(firstPrintable, 0x4f),
        charRange(0x50, lastPrintable),
    ];
    // A character that no learned shape fits.
    const unknown = "\ufffd";

    function charRange(from, to) {
        let text = "";
        for (let code = from; code <= to; ++code) text += String.fromCharCode(code);
        return text;
    }

    function sameColour(rgb, a, b) {
        return rgb[a] === rgb[b] && rgb[a + 1] === rgb[b + 1] && rgb[a + 2] === rgb[b + 2];
    }

    // A cell as one number per pixel row, a bit per pixel that differs from
    // the cell's top left pixel: every printable glyph leaves its top row
    // blank, so that pixel is the background.
    function cellRows(frame, row, column) {
        const { rgb, width, cellWidth, cellHeight } = frame;
        const top = row * cellHeight;
        const left = column * cellWidth;
        const background = (top * width + left) * 3;
        const bits = new Array(cellHeight);
        for (let y = 0; y < cellHeight; ++y) {
            let line = 0;
            let at = ((top + y) * width + left) * 3;
            for (let x = 0; x < cellWidth; ++x, at += 3) {
                line = line * 2 + (sameColour(rgb, at, background) ? 0 : 1);
            }
            bits[y] = line;
        }
        return bits;
    }

    function isFullBlock(frame, row, column) {
        const bits = cellRows(frame, row, column);
        // Every pixel the same, and another colour than the cell beside it.
        const { rgb, width, cellWidth, cellHeight } = frame;
        const top = row * cellHeight;
        const here = (top * width + column * cellWidth) * 3;
        const beside = (top * width + (column + 1) * cellWidth) * 3;
        return bits.every((line) => line === 0) && !sameColour(rgb, here, beside);
    }

    function frameOf(rgb, width, height) {
        if (!rgb || width % columns !== 0 || height % rows !== 0) return null;
        return { rgb, width, height, cellWidth: width / columns, cellHeight: height / rows };
    }

    class ScreenReader {
        constructor() {
            this.shapes = null;
            this.candidate = null;  // the shapes of the last frame that showed the lines
            this.cursorShapes = null;
            this.cellWidth = 0;
            this.cellHeight = 0;
        }

        get learned() {
            return this.shapes !== null;
        }

        // Learns the shapes from a frame that shows the two glyph lines one
        // above the other; false while no frame shows them.
        learn(rgb, width, height) {
            const frame = frameOf(rgb, width, height);
            if (!frame) return false;
            for (let row = 0; row + 1 < rows; ++row) {
                if (!isFullBlock(frame, row, 0) || !isFullBlock(frame, row + 1, 0)) continue;
                const shapes = new Map();
                glyphLines.forEach((line, index) => {
                    for (let i = 0; i < line.length; ++i) {
                        shapes.set(cellRows(frame, row + index, i + 1).join(","), line[i]);
                    }
                });
                // Each character its own shape, or the frame was not the one.
                if (shapes.size !== lastPrintable - firstPrintable + 1) return false;
                // The emulator draws a frame from the top down while DOS goes
                // on writing: a frame can show the lines torn, the top one
                // caught with the cursor where a character was still to come.
                // Shapes count once two frames in a row show them alike.
                if (Array.from(shapes.keys()).some((key) => this.hasCursor(key.split(",").map(Number), frame))) return false;
                const seen = Array.from(shapes.keys()).join(";");
                if (seen !== this.candidate) {
                    this.candidate = seen;
                    return false;
                }
                this.shapes = shapes;
                this.cellWidth = frame.cellWidth;
                this.cellHeight = frame.cellHeight;
                this.learnCursor();
                return true;
            }
            return false;
        }

        // The text cursor is a bar over the cell's bottom rows (all but the
        // last), drawn over the character when it blinks on; no printable
        // character has it.
        hasCursor(lines, frame) {
            const bar = (1 << frame.cellWidth) - 2;
            return [frame.cellHeight - 3, frame.cellHeight - 2].every((y) => (lines[y] & bar) === bar);
        }

        // The shapes with the cursor's bar drawn over them as well.
        learnCursor() {
            this.cursorRows = [this.cellHeight - 3, this.cellHeight - 2];
            const bar = (1 << this.cellWidth) - 2;
            this.cursorShapes = new Map();
            const blank = new Array(this.cellHeight).fill(0);
            const withBar = (lines) => lines.map((line, y) => (this.cursorRows.includes(y) ? line | bar : line));
            this.cursorShapes.set(withBar(blank).join(","), " ");
            for (const [key, ch] of this.shapes) {
                const shape = withBar(key.split(",").map(Number)).join(",");
                if (!this.cursorShapes.has(shape)) this.cursorShapes.set(shape, ch);
            }
        }

        // 25 lines of 80 characters, or null when the frame is not the text
        // mode the shapes were learned in. cursor is the cell where the
        // frame shows the blinking cursor, or null (it blinks off half the
        // time).
        read(rgb, width, height) {
            this.cursor = null;
            const frame = frameOf(rgb, width, height);
            if (!this.shapes || !frame || frame.cellWidth !== this.cellWidth || frame.cellHeight !== this.cellHeight) return null;
            const lines = [];
            for (let row = 0; row < rows; ++row) {
                let line = "";
                for (let column = 0; column < columns; ++column) {
                    const bits = cellRows(frame, row, column);
                    if (bits.every((pixels) => pixels === 0)) {
                        line += " ";
                        continue;
                    }
                    const key = bits.join(",");
                    let ch = this.shapes.get(key);
                    if (ch === undefined) {
                        ch = this.cursorShapes.get(key);
                        if (ch !== undefined) this.cursor = { row, column };
                    }
                    line += ch === undefined ? unknown : ch;
                }
                lines.push(line);
            }
            return lines;
        }
    }

    // The text that WELCOME.TXT starts with, for the build: the full block is
    // code page 437's DBh.
    ScreenReader.glyphText = glyphLines.map((line) => "\xdb" + line + "\r\n").join("");
    ScreenReader.unknown = unknown;

    if (typeof module === "object" && module.exports) module.exports = { ScreenReader };
    else window.ScreenReader = ScreenReader;
})();
