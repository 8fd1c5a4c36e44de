#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TextScreenView.h"

namespace {

using host::screenBytes;

// A screen of one letter in attribute 07h, with a few cells changed.
struct Screen {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(screenBytes);

    explicit Screen(char letter = 'a', uint8_t attribute = 0x07) {
        for (unsigned i = 0; i < screenBytes; i += 2) {
            bytes[i] = static_cast<uint8_t>(letter);
            bytes[i + 1] = attribute;
        }
    }
    Screen& cell(unsigned row, unsigned column, uint8_t character, uint8_t attribute) {
        bytes[(row * 80 + column) * 2] = character;
        bytes[(row * 80 + column) * 2 + 1] = attribute;
        return *this;
    }
    const uint8_t* data() const { return bytes.data(); }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/text_screen_test.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(TextScreenAttribute, MapsTheNibblesToTerminalColours) {
    struct Case {
        uint8_t attribute;
        const char* rendition;
    } cases[] = {
        {0x07, "0;37;40"},    // light grey on black
        {0x00, "0;30;40"},
        {0x0F, "0;97;40"},    // bright white
        {0x1F, "0;97;44"},    // white on blue: blue is 1 on the PC, 4 on the terminal
        {0x4E, "0;93;41"},    // yellow (bright brown) on red
        {0x2A, "0;92;42"},    // green keeps its number
        {0x31, "0;34;46"},    // blue on cyan
        {0x70, "0;30;47"},    // reverse
        {0x8C, "0;5;91;40"},  // bit 7 blinks
        {0xF5, "0;5;35;47"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::attributeRendition(c.attribute), c.rendition) << std::hex << int(c.attribute);
    }
}

TEST(TextScreenGlyph, ShowsCodePage437AsUtf8) {
    struct Case {
        uint8_t character;
        const char* glyph;
    } cases[] = {
        {'A', "A"}, {' ', " "}, {'~', "~"}, {0x00, " "}, {0x01, "\u263A"}, {0x1B, "\u2190"}, {0x7F, "\u2302"},
        {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xC4, "\u2500"}, {0xDB, "\u2588"},
        {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::screenGlyph(c.character), c.glyph) << int(c.character);
}

TEST(TextScreenImage, DrawsRowsFromTheTopLeftAndPutsTheCursorBack) {
    Screen screen('a');
    screen.cell(0, 0, 'X', 0x1F).cell(1, 2, 0xDB, 0x4E);

    struct Case {
        const char* name;
        unsigned rows, columns;
        std::string image;
    } cases[] = {
        {"ClippedToTwoByFour", 2, 4,
         "\x1b" "7"
         "\x1b[1;1H\x1b[0;97;44mX\x1b[0;37;40maaa"
         "\x1b[2;1H\x1b[0;37;40maa\x1b[0;93;41m\u2588\x1b[0;37;40ma"
         "\x1b[0m\x1b" "8"},
        {"OneRow", 1, 200, "\x1b" "7\x1b[1;1H\x1b[0;97;44mX\x1b[0;37;40m" + std::string(79, 'a') + "\x1b[0m\x1b" "8"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::terminalImage(screen.data(), c.rows, c.columns), c.image) << c.name;

    // A terminal larger than the screen gets the 25 rows of 80 columns.
    std::string whole = host::terminalImage(Screen('b').data(), 60, 200);
    std::string expected = "\x1b" "7";
    for (int row = 1; row <= 25; ++row) {
        expected += "\x1b[" + std::to_string(row) + ";1H\x1b[0;37;40m" + std::string(80, 'b');
    }
    expected += "\x1b[0m\x1b" "8";
    EXPECT_EQ(whole, expected);
}

TEST(TextScreenSnapshot, HasAHeaderThenCharactersThenAttributes) {
    Screen screen('c');
    screen.cell(0, 0, 'X', 0x1F).cell(24, 79, 0x00, 0xE4).cell(10, 5, 0xB0, 0x70).cell(10, 6, 0x7F, 0x07);

    std::vector<std::string> got = lines(host::snapshotText(screen.data(), 3));
    ASSERT_EQ(got.size(), 51u);

    std::string plainChars(80, 'c');
    std::string plainAttrs;
    for (int i = 0; i < 80; ++i) plainAttrs += "07";

    struct Case {
        size_t line;
        std::string text;
    } cases[] = {
        {0, "key wait 3"},
        {1, "X" + plainChars.substr(1)},
        {2, plainChars},
        {11, "ccccc.." + plainChars.substr(7)},
        {25, plainChars.substr(1) + "."},
        {26, "1F" + plainAttrs.substr(2)},
        {27, plainAttrs},
        {36, "0707070707" "70" "07" + plainAttrs.substr(14)},
        {50, plainAttrs.substr(2) + "E4"},
    };
    for (const Case& c : cases) EXPECT_EQ(got[c.line], c.text) << "line " << c.line;
    EXPECT_EQ(host::snapshotText(screen.data(), 3).back(), '\n');
}

TEST(TextScreenView, DrawsOnlyChangesAndSnapshotsEveryWait) {
    TempDir dir;
    std::string terminalPath = dir.path + "/terminal";
    std::string snapshotPath = dir.path + "/screen.txt";
    {
        std::ofstream(snapshotPath) << "earlier run\n";
    }
    int terminal = open(terminalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(terminal, 0);

    Screen blank(' ', 0x07), first('a'), second('b');
    {
        host::TextScreenView view(terminal, snapshotPath, nullptr);
        view.beforeKeyWait(blank.data());   // a cleared screen: nothing to draw
        view.beforeKeyWait(first.data());
        view.beforeKeyWait(first.data());   // unchanged: not drawn again
        view.beforeKeyWait(second.data());
        view.beforeKeyWait(blank.data());   // changed back: drawn
    }
    close(terminal);

    // A file descriptor that is no terminal has no size: the whole screen.
    EXPECT_EQ(readFile(terminalPath), host::terminalImage(first.data(), 25, 80) +
                                          host::terminalImage(second.data(), 25, 80) +
                                          host::terminalImage(blank.data(), 25, 80));
    EXPECT_EQ(readFile(snapshotPath), "earlier run\n" + host::snapshotText(blank.data(), 1) +
                                          host::snapshotText(first.data(), 2) + host::snapshotText(first.data(), 3) +
                                          host::snapshotText(second.data(), 4) +
                                          host::snapshotText(blank.data(), 5));
}

TEST(TextScreenView, ReportsAnUnwritableSnapshotFileOnce) {
    TempDir dir;
    std::string terminalPath = dir.path + "/terminal";
    int terminal = open(terminalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(terminal, 0);
    std::string badPath = dir.path + "/missing/screen.txt";

    testing::internal::CaptureStderr();
    {
        host::TextScreenView view(terminal, badPath, nullptr);
        view.beforeKeyWait(Screen('a').data());
        view.beforeKeyWait(Screen('b').data());
    }
    std::string err = testing::internal::GetCapturedStderr();
    close(terminal);

    EXPECT_EQ(err, "screen=" + badPath + ": cannot write the snapshot: No such file or directory\n");
    // The terminal is still served.
    EXPECT_EQ(readFile(terminalPath),
              host::terminalImage(Screen('a').data(), 25, 80) + host::terminalImage(Screen('b').data(), 25, 80));
}

}
