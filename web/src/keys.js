// The emulator's key numbers (those of its keyboard layer: printable keys by
// their unshifted US character, the others from 256 up) for the browser's
// physical keys, and the keys that type a character on a US keyboard.
"use strict";

(function () {
    const named = {
        Space: 32, Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47,
        Semicolon: 59, Equal: 61, BracketLeft: 91, Backslash: 92, BracketRight: 93, Backquote: 96,
        Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261,
        ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267,
        Home: 268, End: 269, CapsLock: 280, ScrollLock: 281, NumLock: 282, PrintScreen: 283, Pause: 284,
        NumpadDecimal: 330, NumpadDivide: 331, NumpadMultiply: 332, NumpadSubtract: 333, NumpadAdd: 334,
        NumpadEnter: 335, ShiftLeft: 340, ControlLeft: 341, AltLeft: 342,
        ShiftRight: 344, ControlRight: 345, AltRight: 346,
    };
    const shift = 340;
    const control = 341;

    function keyOfCode(code) {
        if (code in named) return named[code];
        let match = /^Key([A-Z])$/.exec(code);
        if (match) return match[1].charCodeAt(0);
        match = /^Digit([0-9])$/.exec(code);
        if (match) return match[1].charCodeAt(0);
        match = /^F([0-9]+)$/.exec(code);
        if (match && Number(match[1]) >= 1 && Number(match[1]) <= 12) return 289 + Number(match[1]);
        match = /^Numpad([0-9])$/.exec(code);
        if (match) return 320 + Number(match[1]);
        return null;
    }

    const shifted = { "!": "1", "@": "2", "#": "3", "$": "4", "%": "5", "^": "6", "&": "7", "*": "8", "(": "9", ")": "0",
        "_": "-", "+": "=", "{": "[", "}": "]", "|": "\\", ":": ";", "\"": "'", "<": ",", ">": ".", "?": "/", "~": "`" };
    const controls = { "\r": named.Enter, "\n": named.Enter, "\b": named.Backspace, "\t": named.Tab, "\x1b": named.Escape };

    // The keys that type one character: { key, shift, control }, or null.
    function keysOfChar(ch) {
        if (ch in controls) return { key: controls[ch], shift: false, control: false };
        if (ch === "\x03") return { key: "C".charCodeAt(0), shift: false, control: true };
        if (ch >= "a" && ch <= "z") return { key: ch.toUpperCase().charCodeAt(0), shift: false, control: false };
        if (ch >= "A" && ch <= "Z") return { key: ch.charCodeAt(0), shift: true, control: false };
        if (ch in shifted) return { key: shifted[ch].charCodeAt(0), shift: true, control: false };
        const code = ch.charCodeAt(0);
        if (ch.length === 1 && Object.values(named).includes(code) && code < 128) return { key: code, shift: false, control: false };
        if (ch >= "0" && ch <= "9") return { key: code, shift: false, control: false };
        return null;
    }

    const Keys = { keyOfCode, keysOfChar, shift, control };
    if (typeof module === "object" && module.exports) module.exports = Keys;
    else window.Keys = Keys;
})();
