#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "screen/TextScreen.h"
#include "screen/TextScreenView.h"
#include "ChildProcess.h"
#include "TestFiles.h"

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

using testfiles::lines;
using testfiles::readFile;
using testfiles::TempDir;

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

TEST(TextScreenImage, DrawsRowsFromTheTopLeftThenTheCursor) {
    Screen screen('a');
    screen.cell(0, 0, 'X', 0x1F).cell(1, 2, 0xDB, 0x4E);

    struct Case {
        const char* name;
        unsigned rows, columns, cursorRow, cursorColumn;
        std::string image;
    } cases[] = {
        // A smaller terminal clips the rows, the columns and the cursor.
        {"ClippedToTwoByFour", 2, 4, 5, 7,
         "\x1b[1;1H\x1b[0;97;44mX\x1b[0;37;40maaa\x1b[0m"
         "\x1b[2;1H\x1b[0;37;40maa\x1b[0;93;41m\u2588\x1b[0;37;40ma\x1b[0m"
         "\x1b[2;4H"},
        // A wider one has the rest of each row erased.
        {"OneWideRow", 1, 200, 0, 7,
         "\x1b[1;1H\x1b[0;97;44mX\x1b[0;37;40m" + std::string(79, 'a') + "\x1b[0m\x1b[K\x1b[1;8H"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::terminalImage(screen.data(), c.cursorRow, c.cursorColumn, c.rows, c.columns), c.image)
            << c.name;
    }

    // The cursor on the screen's rows below a smaller terminal stands on the
    // terminal's last row; exactly at its last row and column it stays.
    EXPECT_EQ(host::terminalCursor(24, 5, 10, 80), "\x1b[10;6H");
    EXPECT_EQ(host::terminalCursor(10, 0, 10, 80), "\x1b[10;1H");
    EXPECT_EQ(host::terminalCursor(9, 79, 10, 80), "\x1b[10;80H");
    EXPECT_EQ(host::terminalCursor(3, 40, 25, 40), "\x1b[4;40H");

    // The terminal of the screen's own size: 25 rows of 80 columns and no
    // erasing; a larger one: every row erased to its end and the rows below
    // the screen erased.
    for (unsigned rows : {25u, 60u}) {
        unsigned columns = rows == 25 ? 80 : 200;
        std::string expected;
        for (int row = 1; row <= 25; ++row) {
            expected += "\x1b[" + std::to_string(row) + ";1H\x1b[0;37;40m" + std::string(80, 'b') + "\x1b[0m";
            if (columns > 80) expected += "\x1b[K";
        }
        if (rows > 25) expected += "\x1b[26;1H\x1b[J";
        expected += "\x1b[25;80H";
        EXPECT_EQ(host::terminalImage(Screen('b').data(), 24, 79, rows, columns), expected) << rows;
    }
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

// A file that stands for the terminal: what was written to it since the last
// look.
struct Recorder {
    std::string path;
    int fd;
    size_t seen = 0;

    explicit Recorder(const std::string& p) : path(p), fd(open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
    ~Recorder() { close(fd); }
    std::string fresh() {
        std::string all = readFile(path);
        std::string out = all.substr(seen);
        seen = all.size();
        return out;
    }
};

std::string wholeImage(const Screen& screen, unsigned cursorRow = 0, unsigned cursorColumn = 0) {
    return host::terminalImage(screen.data(), cursorRow, cursorColumn, 25, 80);
}

TEST(TextScreenView, DrawsWholeOnceShownThenOnlyTheRowsThatChanged) {
    TempDir dir;
    Recorder terminal(dir.path + "/terminal");
    std::string snapshotPath = dir.path + "/screen.txt";
    {
        std::ofstream(snapshotPath) << "earlier run\n";
    }

    Screen first('a'), second('a');
    second.cell(3, 0, 'Z', 0x07).cell(3, 79, 'Z', 0x07).cell(20, 5, 'Y', 0x1F);
    host::TextScreenView view(terminal.fd, snapshotPath);
    view.update(first.data(), 0, 0);  // not shown yet: the terminal is the program's
    view.ring();
    EXPECT_FALSE(view.showsScreen());
    EXPECT_EQ(terminal.fresh(), "\a");

    view.show(first.data(), 4, 2);
    EXPECT_TRUE(view.showsScreen());
    EXPECT_EQ(terminal.fresh(), wholeImage(first, 4, 2));

    view.update(first.data(), 6, 1);  // nothing new: only the cursor
    EXPECT_EQ(terminal.fresh(), "\x1b[7;2H");
    view.update(first.data(), 6, 1);  // nothing at all
    EXPECT_EQ(terminal.fresh(), "");
    view.update(second.data(), 0, 0);
    EXPECT_EQ(terminal.fresh(), host::terminalRow(second.data(), 3, 80) + host::terminalRow(second.data(), 20, 80) +
                                    "\x1b[1;1H");

    // Cleared, the terminal holds a blank screen: only what is written on
    // it afterwards is drawn.
    view.clear();
    EXPECT_EQ(terminal.fresh(), "\x1b[H\x1b[2J");
    view.update(Screen(' ').cell(1, 1, 'q', 0x07).data(), 1, 2);
    EXPECT_EQ(terminal.fresh(), host::terminalRow(Screen(' ').cell(1, 1, 'q', 0x07).data(), 1, 80) + "\x1b[2;3H");

    view.snapshot(first.data());
    view.snapshot(second.data());
    EXPECT_EQ(readFile(snapshotPath),
              "earlier run\n" + host::snapshotText(first.data(), 1) + host::snapshotText(second.data(), 2));
}

// screen= may name a FIFO whose reader takes the snapshots more slowly than
// they come: a snapshot then waits for room rather than being lost, whole or
// in part, when the pipe is full.
// A terminal smaller than the screen is drawn only as far as it reaches:
// the rows below it are not drawn, however they change.
TEST(TextScreenView, ASmallerTerminalGetsOnlyItsOwnRows) {
    int master = -1, slave = -1;
    struct winsize size = {10, 40, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    struct termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    // What the view drew, up to the bell that follows it.
    auto drawn = [&](host::TextScreenView& view) {
        view.ring();
        std::string bytes;
        char buffer[8192];
        for (int looks = 0; looks < 1000 && (bytes.empty() || bytes.back() != '\a'); ++looks) {
            struct pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, 5) > 0) {
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
            }
        }
        if (!bytes.empty() && bytes.back() == '\a') bytes.pop_back();
        return bytes;
    };
    Screen first('a'), second('a');
    second.cell(3, 0, 'Z', 0x07).cell(20, 5, 'Y', 0x1F);
    host::TextScreenView view(slave, "");
    view.show(first.data(), 0, 0);
    EXPECT_EQ(drawn(view), host::terminalImage(first.data(), 0, 0, 10, 40));
    view.update(second.data(), 0, 0);
    EXPECT_EQ(drawn(view), host::terminalRow(second.data(), 3, 40) + "\x1b[1;1H") << "row 20 lies below the terminal";
    close(master);
    close(slave);
}

TEST(TextScreenView, SnapshotsWaitForASlowReaderOfAFifo) {
    TempDir dir;
    std::string fifoPath = dir.path + "/screen.fifo";
    std::string copyPath = dir.path + "/copy.txt";
    ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);
    pid_t reader = child::startFunction({}, [&]() -> int {
        int in = open(fifoPath.c_str(), O_RDONLY);
        int out = open(copyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The reader starts only once the pipe is full (a writer's end
        // polled: no room), so that the snapshots meet a full pipe however
        // fast either side runs. The limit only ends a case gone wrong.
        int probe = open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK);
        struct timespec moment = {0, 1000000L};
        for (int waited = 0; waited < 10000; ++waited) {
            struct pollfd room = {probe, POLLOUT, 0};
            if (poll(&room, 1, 0) == 0) break;
            nanosleep(&moment, nullptr);
        }
        close(probe);
        char buffer[4096];
        ssize_t n;
        while ((n = read(in, buffer, sizeof buffer)) > 0) {
            if (write(out, buffer, static_cast<size_t>(n)) != n) _exit(1);
        }
        _exit(0);
    });
    ASSERT_GT(reader, 0);
    // Held open, as the settings check holds it, so that the reader sees the
    // end only after the last snapshot.
    int holder = open(fifoPath.c_str(), O_WRONLY);
    ASSERT_GE(holder, 0);
    const unsigned waits = 20;  // far more than a pipe holds
    std::string expected;
    testing::internal::CaptureStderr();
    {
        host::TextScreenView view(-1, fifoPath);
        for (unsigned i = 1; i <= waits; ++i) {
            Screen screen(static_cast<char>('a' + i));
            view.snapshot(screen.data());
            expected += host::snapshotText(screen.data(), i);
        }
    }
    std::string err = testing::internal::GetCapturedStderr();
    close(holder);
    EXPECT_EQ(child::wait(reader, 30).status(), 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(readFile(copyPath) == expected) << readFile(copyPath).size() << " bytes of " << expected.size();
}

// The path comes from the settings: a control byte in it is shown as \xHH,
// not sent to the terminal.
TEST(TextScreenView, NamesAnUnwritableSnapshotFileWithItsControlBytesEscaped) {
    TempDir dir;
    std::string badPath = dir.path + "/missing\x1b[2J/screen\n.txt";
    testing::internal::CaptureStderr();
    {
        host::TextScreenView view(-1, badPath);
        view.snapshot(Screen('a').data());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "screen=" + dir.path +
                  "/missing\\x1B[2J/screen\\x0A.txt: cannot write the snapshot: No such file or directory\n");
}

TEST(TextScreenView, ReportsAnUnwritableSnapshotFileOnce) {
    TempDir dir;
    std::string terminalPath = dir.path + "/terminal";
    int terminal = open(terminalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(terminal, 0);
    std::string badPath = dir.path + "/missing/screen.txt";

    testing::internal::CaptureStderr();
    {
        host::TextScreenView view(terminal, badPath);
        view.show(Screen('a').data(), 0, 0);
        view.snapshot(Screen('a').data());
        view.update(Screen('b').data(), 0, 0);
        view.snapshot(Screen('b').data());
    }
    std::string err = testing::internal::GetCapturedStderr();
    close(terminal);

    EXPECT_EQ(err, "screen=" + badPath + ": cannot write the snapshot: No such file or directory\n");
    // The terminal is still served.
    EXPECT_EQ(readFile(terminalPath), wholeImage(Screen('a')) + wholeImage(Screen('b')));
}

}

namespace {

// The console's screen over a memory of its own, a file for the terminal and
// one for the standard stream that the program writes to.
struct Console {
    TempDir dir;
    Screen memory = Screen(' ');
    Recorder terminal = Recorder(dir.path + "/terminal");
    Recorder stream = Recorder(dir.path + "/stream");
    host::TextScreen screen = host::TextScreen(memory.bytes.data(), terminal.fd, "");

    void write(const std::string& text) { screen.write(stream.fd, text.data(), text.size()); }
    std::string row(unsigned r) const {
        std::string out;
        for (unsigned c = 0; c < 80; ++c) out += static_cast<char>(memory.bytes[(r * 80 + c) * 2]);
        return out;
    }
};

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST(ConsoleScreen, TextScrollsOnTheTerminalUntilTheProgramWritesTheScreen) {
    Console console;
    console.write("one\ntwo\n");
    console.screen.beforeKeyWait();
    // The terminal gets the text as written and nothing else; the screen
    // memory has it where the PC puts it.
    EXPECT_EQ(console.stream.fresh(), "one\ntwo\n");
    EXPECT_EQ(console.terminal.fresh(), "");
    EXPECT_EQ(console.row(0), padded("one"));
    EXPECT_EQ(console.row(1), padded("two"));
    EXPECT_EQ(console.screen.teletype().row(), 2u);

    // Line input the terminal echoed is on the screen too, and written
    // nowhere.
    console.screen.enterEchoed("42\n", 3);
    EXPECT_EQ(console.row(2), padded("42"));
    EXPECT_EQ(console.stream.fresh() + console.terminal.fresh(), "");

    // The program writes a cell itself: from the next look on, the terminal
    // shows the screen, and text is drawn there rather than written.
    console.memory.cell(10, 0, '#', 0x4E);
    console.screen.beforeKeyWait();
    EXPECT_TRUE(console.screen.view().showsScreen());
    EXPECT_EQ(console.terminal.fresh(), host::terminalImage(console.memory.data(), 3, 0, 25, 80));
    console.write("three\a");
    EXPECT_EQ(console.stream.fresh(), "");
    EXPECT_EQ(console.row(3), padded("three"));
    EXPECT_EQ(console.terminal.fresh(), "\a" + host::terminalRow(console.memory.data(), 3, 80) + "\x1b[4;6H");
}

TEST(ConsoleScreen, TextRightAfterADirectWriteLandsOnTheShownScreen) {
    Console console;
    console.write("abc");
    console.memory.cell(24, 79, 'Q', 0x70);
    console.write("\n");
    EXPECT_EQ(console.stream.fresh(), "abc");
    // Shown whole with the cursor where it stood, then the line feed.
    EXPECT_EQ(console.terminal.fresh(), host::terminalImage(console.memory.data(), 0, 3, 25, 80) + "\x1b[2;1H");
}

// A typed line the terminal echoed onto the shown screen may have landed
// elsewhere than on the PC: its rows and the cursor are drawn again.
TEST(ConsoleScreen, ALineTypedOntoTheShownScreenIsDrawnWhereThePcPutsIt) {
    Console console;
    console.memory.cell(10, 0, '#', 0x4E);
    console.screen.follow();
    ASSERT_TRUE(console.screen.view().showsScreen());
    console.terminal.fresh();
    console.screen.enterEchoed("42\n", 3);
    EXPECT_EQ(console.row(0), padded("42"));
    EXPECT_EQ(console.terminal.fresh(), host::terminalRow(console.memory.data(), 0, 80) + "\x1b[2;1H");
}

TEST(ConsoleScreen, ClearingBlanksTheScreenAndTheTerminal) {
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "screen shown" : "scrolling text");
        Console console;
        console.write("text\nmore");
        if (shown) {
            console.memory.cell(0, 0, 'X', 0x07);
            console.screen.follow();
        }
        console.terminal.fresh();
        console.stream.fresh();
        console.screen.clear();
        EXPECT_EQ(console.terminal.fresh(), "\x1b[H\x1b[2J");
        for (unsigned r = 0; r < 25; ++r) EXPECT_EQ(console.row(r), padded("")) << r;
        EXPECT_EQ(console.screen.teletype().row(), 0u);
        EXPECT_EQ(console.screen.teletype().column(), 0u);
        // A clear is no direct write: text after it still scrolls as written.
        console.write("\n\nmsg");
        EXPECT_EQ(console.stream.fresh(), shown ? "" : "\n\nmsg");
        EXPECT_EQ(console.row(2), padded("msg"));
    }
}

TEST(ConsoleScreen, RedrawnAfterAStopOnceTheProgramHasTheWholeTerminal) {
    enum How { TextOnly, Cleared, WrittenDirectly };
    for (How how : {TextOnly, Cleared, WrittenDirectly}) {
        SCOPED_TRACE(how);
        Console console;
        if (how == Cleared) console.screen.clear();
        console.write("x");
        if (how == WrittenDirectly) {
            console.memory.cell(5, 5, 'D', 0x07);
            console.screen.follow();
        }
        console.terminal.fresh();
        console.screen.redraw();
        // Plain text scrolls with the shell's; a screen is drawn whole again,
        // and from then on the terminal shows it.
        EXPECT_EQ(console.terminal.fresh(),
                  how == TextOnly ? "" : host::terminalImage(console.memory.data(), 0, 1, 25, 80));
        EXPECT_EQ(console.screen.view().showsScreen(), how != TextOnly);
    }
}

}
