/*
 * Reads a table of test cases and works out what one case means on one machine. load splits the
 * file into cases, fields and lets; it checks names and qualifiers but leaves references
 * unexpanded, since what they stand for can differ by machine. resolve then takes a loaded table,
 * a case and a machine, picks the best-fitting variant of each field by fit, expands it through a
 * Resolver and fills a Case. runsOn tells whether a case is meant for a machine; resolve does not
 * ask it. Failures come back as false with a message that names the table's path.
 */
#include "CaseTable.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace cases {

// equallyFitted walks these names and knownMachineWord accepts them in qualifiers. A machine added
// here must also join its groups below, or fields qualified by a group will not fit it and
// runsOn's default list will leave it out.
const char* const machineNames[6] = {"host-tty", "host-pipe", "dosbox", "dosbox-x", "freedos-himemx", "freedos-jemmex"};
// The words a fails field may hold. The message in resolve spells the same list out by hand, so a
// change here belongs there too.
const char* const failureKinds[10] = {"out", "err", "printed", "exit", "calls", "keysread", "xms", "left", "screens", "screen"};

namespace {

std::string at(const std::string& path, int line) { return path + ":" + std::to_string(line) + ": "; }

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Callers look at whether the count is odd: an even run is made of whole escaped backslashes,
// while an odd one leaves a last backslash that acts on whatever follows it.
size_t trailingBackslashes(const std::string& text) {
    size_t n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == '\\') ++n;
    return n;
}

// A final '|' shows where trailing blanks end; "\|" is a bar of the text.
void dropEndMark(std::string& text) {
    // With "a  |" no backslash stands before the bar, so it goes and "a  " keeps its blanks. With
    // "a\|" there is one, so the bar stays and expand later turns the pair into a plain bar.
    if (!text.empty() && text.back() == '|' && trailingBackslashes(text.substr(0, text.size() - 1)) % 2 == 0) {
        text.pop_back();
    }
}

// The text of a one-line value: verbatim, or between bars.
std::string lineValue(std::string value) {
    // The opening bar goes first, so a value of a single bar becomes the empty text and that bar
    // is not looked at again as an end mark. "|  x  |" becomes "  x  ".
    if (!value.empty() && value[0] == '|') {
        value.erase(0, 1);
        dropEndMark(value);
    }
    return value;
}

// One line of a block: its text and the machine's line end, unless it ends
// in a backslash.
std::string blockLine(std::string content) {
    // An odd run means the last backslash joins this line to the next: "abc\" gives "abc", and
    // "abc |\" gives "abc " with its blank kept. A line ending in two backslashes is even, so it
    // ends in an escaped backslash and still gets its line end.
    if (trailingBackslashes(content) % 2 == 1) {
        content.pop_back();
        dropEndMark(content);
        return content;
    }
    dropEndMark(content);
    // The line end is a reference like any other, looked up at expansion, so the table or the case
    // needs a let named nl that fits the machine.
    return content + "{nl}";
}

void splitKey(const std::string& word, std::string& name, std::string& qualifier) {
    // "out@dos" gives "out" and "dos"; without an @ the qualifier is empty, which fit takes as
    // every machine.
    size_t atSign = word.find('@');
    name = word.substr(0, atSign);
    qualifier = atSign == std::string::npos ? "" : word.substr(atSign + 1);
}

// load refuses a name that is not listed, so a misspelt field is reported instead of silently
// ignored. A new field needs its name here and its reading in resolve.
const char* const knownFields[] = {"machines", "program", "args",    "keys",     "status", "set",
                                   "pc",       "stdout",  "timeout", "harness", "out",      "err",    "exit",
                                   "calls",    "printed", "keysread", "screens", "screen", "xms",    "fails",
                                   "input",    "then",    "then-keys", "then-exit", "then-keysread", "let"};

bool knownField(const std::string& name) {
    for (const char* f : knownFields) {
        if (name == f) return true;
    }
    return false;
}

// The groups of machines that a qualifier can name.
struct Group {
    const char* name;
    std::vector<std::string> machines;
};
// The number of machines in a group sets its rank in fit, so adding one to a group also lowers how
// well that group's qualifier fits.
const Group groups[] = {
    {"host", {"host-tty", "host-pipe"}},
    {"dos", {"dosbox", "dosbox-x", "freedos-himemx", "freedos-jemmex"}},
    {"freedos", {"freedos-himemx", "freedos-jemmex"}},
};

bool knownMachineWord(const std::string& w) {
    for (const Group& g : groups) {
        if (w == g.name) return true;
    }
    for (const char* m : machineNames) {
        if (w == m) return true;
    }
    return false;
}

// The machines and groups of a qualifier, as written.
std::vector<std::string> machineWords(const std::string& qualifier) {
    // Commas become blanks, so a list separated by either works: qualifiers are written with
    // commas, while runsOn passes a list such as "host dos".
    std::string list = qualifier;
    for (char& c : list) {
        if (c == ',') c = ' ';
    }
    return words(list);
}

std::string shownField(const Field& f) {
    std::string shown = f.name;
    if (!f.argument.empty()) shown += " " + f.argument;
    if (!f.qualifier.empty()) shown += "@" + f.qualifier;
    return shown;
}

// How well a qualifier fits a machine: 0 not at all, 1 every machine, more
// for a group the smaller it is, most for the machine by name.
int fit(const std::string& qualifier, const std::string& machine) {
    // An unqualified field scores 1, below any group or name, so it serves as the fallback. For
    // dosbox "dos" scores 100 - 4 = 96 and "dosbox" 100; for freedos-himemx "freedos" scores 98
    // and so beats "dos". When several words of a list match, the best one counts.
    if (qualifier.empty()) return 1;
    const int byName = 100;
    int best = 0;
    for (const std::string& w : machineWords(qualifier)) {
        if (w == machine) best = byName;
        for (const Group& g : groups) {
            if (w != g.name) continue;
            for (const std::string& m : g.machines) {
                if (m == machine) best = std::max(best, byName - static_cast<int>(g.machines.size()));
            }
        }
    }
    return best;
}

// A machine that two qualifiers fit equally well, or "" when there is none.
std::string equallyFitted(const std::string& a, const std::string& b) {
    // The scores must be equal on the same machine to clash: "dos" and "freedos" overlap but score
    // 96 and 98, so they may stand side by side, whereas two unqualified fields already tie at 1
    // on the first machine.
    for (const char* m : machineNames) {
        int fits = fit(a, m);
        if (fits > 0 && fits == fit(b, m)) return m;
    }
    return "";
}

}  // namespace

// The old contents of table are dropped once the file has opened; a failure after that leaves in
// it the part read so far, which is not fit for use. The loop index also moves inside the loop,
// where a field takes the text or screen lines under it.
bool load(const std::string& path, Table& table, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    table = Table();
    table.path = path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    RawCase* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int number = static_cast<int>(i) + 1;
        if (line.empty()) current = nullptr;  // a case runs to the next blank line
        // A comment line does not end the case, but it does end the run of text or screen lines
        // above it; such a line after the comment is then refused below.
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '|' || line[0] == ' ' || line[0] == '\t') {
            error = at(path, number) + "a text line or screen line belongs right under its field";
            return false;
        }
        size_t space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        // Outside a case this word maps a program's name to its DOS file; inside one it falls
        // through and is the case's own program field.
        if (word == "program" && current == nullptr) {
            std::vector<std::string> w = words(rest);
            if (w.size() != 2) {
                error = at(path, number) + "program NAME DOS-FILE";
                return false;
            }
            table.dosFiles[w[0]] = w[1];
            continue;
        }
        if (word == "case") {
            std::vector<std::string> w = words(rest);
            if (w.size() != 1) {
                error = at(path, number) + "case NAME";
                return false;
            }
            for (const RawCase& c : table.cases) {
                if (c.name == w[0]) {
                    error = at(path, number) + "case " + w[0] + " is already in the table";
                    return false;
                }
            }
            table.cases.push_back(RawCase{w[0], number, {}});
            // current points into the vector, which may move its elements when a case is added, so
            // it is set anew after each push_back.
            current = &table.cases.back();
            continue;
        }
        Field field;
        field.line = number;
        splitKey(word, field.name, field.qualifier);
        if (!knownField(field.name)) {
            error = at(path, number) + "unknown field '" + field.name + "'";
            return false;
        }
        if (current == nullptr && field.name != "let") {
            error = at(path, number) + "a field outside a case";
            return false;
        }
        bool block = false;
        if (field.name == "let") {
            // In "nl = \r\n" the name ends at the first " =" and one blank after the sign is
            // dropped, leaving "\r\n". A later " =" belongs to the text. Without the sign the text
            // is taken from the bar lines below.
            size_t equals = rest.find(" =");
            std::string nameWord = rest.substr(0, equals);
            // A let carries its qualifier on its own name, as in "let nl@dos = ...", so this call
            // replaces whatever splitKey found on the word let.
            splitKey(nameWord, field.argument, field.qualifier);
            if (field.argument.empty() || field.argument.find(' ') != std::string::npos) {
                error = at(path, number) + "let NAME = TEXT, or let NAME over text lines";
                return false;
            }
            if (equals == std::string::npos) {
                block = true;
            } else {
                std::string value = rest.substr(equals + 2);
                if (!value.empty() && value[0] == ' ') value.erase(0, 1);
                field.text = lineValue(value);
            }
        } else if (field.name == "screen") {
            field.argument = rest;
            if (rest != "final" && atoi(rest.c_str()) < 1) {
                error = at(path, number) + "screen N (the key read, from 1) or screen final";
                return false;
            }
            // Screen lines are stored with their indentation removed and otherwise as written;
            // buildScreen reads them later, for one machine, because their text may hold
            // references.
            while (i + 1 < lines.size() && !lines[i + 1].empty() && (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t')) {
                std::string sub = lines[++i];
                sub.erase(0, sub.find_first_not_of(" \t"));
                field.screenLines.push_back(sub);
            }
        } else {
            // A field with nothing after its name takes its text from the bar lines below. With no
            // such lines it is still present with an empty text, which resolve tells apart from a
            // missing field.
            block = rest.empty();
            field.text = lineValue(rest);
        }
        if (block) {
            while (i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == '|') {
                field.text += blockLine(lines[++i].substr(1));
            }
        }
        // A let's qualifier is on its name, known only now.
        for (const std::string& w : machineWords(field.qualifier)) {
            if (!knownMachineWord(w)) {
                error = at(path, number) + "unknown machine '" + w + "'";
                return false;
            }
        }
        // Clashes are looked for within one list only, so a case may define a let that the table
        // defines too; the case's own is then preferred.
        std::vector<Field>& fields = current == nullptr ? table.lets : current->fields;
        // Of two such fields that fit a machine equally well it would get
        // whichever came last, and the first would be read by none there.
        for (const Field& f : fields) {
            if (f.name != field.name || f.argument != field.argument) continue;
            std::string machine = equallyFitted(f.qualifier, field.qualifier);
            if (!machine.empty()) {
                error = at(path, number) + shownField(field) + " fits " + machine + " as well as line " +
                        std::to_string(f.line) + " does";
                return false;
            }
        }
        fields.push_back(field);
    }
    return true;
}

namespace {

// The fields of a case as one machine sees them.
class Resolver {
public:
    // The resolver keeps references to all three arguments, and the fields it returns point into
    // the table or the case, so these must outlive it and stay unchanged meanwhile.
    Resolver(const Table& table, const RawCase& raw, const std::string& machine)
        : table_(table), raw_(raw), machine_(machine) {}

    // The best-fitting field of that name (and argument), or null.
    const Field* field(const std::string& name, const std::string& argument = "") const {
        return best(raw_.fields, name, argument);
    }

    // The expansion is appended to out, so a caller that wants the text alone passes an empty
    // string.
    bool expand(const Field& f, std::string& out, std::string& error) {
        return expand(f.text, {}, out, error, f.line, 0);
    }

    bool expandText(const std::string& text, int line, std::string& out, std::string& error) {
        return expand(text, {}, out, error, line, 0);
    }

private:
    const Field* best(const std::vector<Field>& fields, const std::string& name, const std::string& argument) const {
        const Field* chosen = nullptr;
        int chosenFit = 0;
        for (const Field& f : fields) {
            if (f.name != name || f.argument != argument) continue;
            int score = fit(f.qualifier, machine_);
            // A score of 0 never qualifies. load has already refused two fields that tie on a
            // machine, so for loaded fields the order in the file does not decide the choice.
            if (score > 0 && score >= chosenFit) {
                chosen = &f;
                chosenFit = score;
            }
        }
        return chosen;
    }

    const Field* let(const std::string& name) const {
        // A case's let goes before the table's even when the table's fits better: an unqualified
        // one in the case beats a table let qualified with the machine's name. The table is asked
        // only if none in the case fits.
        const Field* f = best(raw_.fields, "let", name);
        return f != nullptr ? f : best(table_.lets, "let", name);
    }

    // Copies text to out, resolving escapes and references, and calls itself for arguments and for
    // the text of a let. args holds the values for {1}, {2} and so on, already expanded; line is
    // where a fault gets reported.
    bool expand(const std::string& text, const std::vector<std::string>& args, std::string& out, std::string& error,
                int line, int depth) {
        // The limit ends a let that refers to itself, directly or through others, with a message
        // instead of endless recursion.
        if (depth > 40) {
            error = at(table_.path, line) + "references nest too deep";
            return false;
        }
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\\') {
                if (i + 1 >= text.size()) {
                    error = at(table_.path, line) + "a backslash ends the text";
                    return false;
                }
                char e = text[++i];
                switch (e) {
                case '\\': case '{': case '}': case '|': out += e; break;
                case 'r': out += '\r'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'e': out += '\x1b'; break;
                case 's': out += ' '; break;
                case '0': out += '\0'; break;
                case 'x': {
                    char* end = nullptr;
                    // For "\x41" i stands on the x, digits is "41" and the value 0x41 is added as
                    // "A". Moving i on by 2 leaves it on the last digit, and the loop steps past
                    // that.
                    std::string digits = text.substr(i + 1, 2);
                    long value = strtol(digits.c_str(), &end, 16);
                    if (digits.size() != 2 || *end != '\0') {
                        error = at(table_.path, line) + "\\x takes two hexadecimal digits";
                        return false;
                    }
                    out += static_cast<char>(value);
                    i += 2;
                    break;
                }
                default:
                    error = at(table_.path, line) + "unknown escape \\" + std::string(1, e);
                    return false;
                }
                continue;
            }
            if (c != '{') {
                out += c;
                continue;
            }
            // A reference: {name} or {name ARG ...}; the arguments are
            // expanded here and stand as {1}, {2} ... in the named text.
            int level = 0;
            size_t end = i;
            for (; end < text.size(); ++end) {
                if (text[end] == '\\') {
                    ++end;
                    continue;
                }
                if (text[end] == '{') ++level;
                if (text[end] == '}' && --level == 0) break;
            }
            if (end >= text.size()) {
                error = at(table_.path, line) + "an unclosed {";
                return false;
            }
            std::string inner = text.substr(i + 1, end - i - 1);
            i = end;
            std::vector<std::string> parts;
            std::string part;
            // Splits the reference at blanks outside inner braces, so "box {pad 3}" gives "box"
            // and "{pad 3}". Escapes are copied whole, backslash included, because each part is
            // expanded later; a blank within an argument is therefore written "\s".
            int nest = 0;
            for (size_t k = 0; k < inner.size(); ++k) {
                char d = inner[k];
                if (d == '\\' && k + 1 < inner.size()) {
                    part += d;
                    part += inner[++k];
                    continue;
                }
                if (d == '{') ++nest;
                if (d == '}') --nest;
                if (d == ' ' && nest == 0) {
                    if (!part.empty()) parts.push_back(part);
                    part.clear();
                    continue;
                }
                part += d;
            }
            if (!part.empty()) parts.push_back(part);
            if (parts.empty()) {
                error = at(table_.path, line) + "an empty {}";
                return false;
            }
            const std::string& name = parts[0];
            // A name made of digits is always an argument number, so a let with such a name cannot
            // be reached. Numbers start at 1; {0}, or any number in a text that was given no
            // arguments, is an error.
            if (name.find_first_not_of("0123456789") == std::string::npos) {
                size_t index = static_cast<size_t>(atoi(name.c_str()));
                if (index < 1 || index > args.size()) {
                    error = at(table_.path, line) + "{" + name + "} has no argument";
                    return false;
                }
                // The value is added as it is and not expanded again, so a brace or backslash in
                // it stays plain text.
                out += args[index - 1];
                continue;
            }
            std::vector<std::string> values;
            for (size_t k = 1; k < parts.size(); ++k) {
                std::string v;
                // Arguments are expanded with the caller's args, so a let can pass its own {1} on
                // to another.
                if (!expand(parts[k], args, v, error, line, depth + 1)) return false;
                values.push_back(v);
            }
            const Field* f = let(name);
            if (f == nullptr) {
                error = at(table_.path, line) + "{" + name + "} is not defined for " + machine_;
                return false;
            }
            // The named text sees only the values given in this reference, and faults in it are
            // reported at the let's line. With let box = [{1}] and let name = a b, "{box {name}}"
            // gives "[a b]": the blank comes from expansion, after the splitting, and so does not
            // part the argument.
            if (!expand(f->text, values, out, error, f->line, depth + 1)) return false;
        }
        return true;
    }

    const Table& table_;
    const RawCase& raw_;
    const std::string& machine_;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Empty lines are left out, so blank lines in a calls field do not count as expected
        // calls.
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Reads all the lines of a screen field first and only then draws, so fill, attr and top hold for
// the whole screen wherever they stand among the rows.
bool buildScreen(Resolver& resolver, const Field& f, Screen& screen, std::string& error, const std::string& path) {
    char fill = ' ';
    int attribute = 0x07;
    int top = 0;
    std::vector<std::pair<int, std::string>> rows;
    for (const std::string& sub : f.screenLines) {
        size_t space = sub.find(' ');
        std::string word = sub.substr(0, space);
        std::string rest = space == std::string::npos ? "" : sub.substr(space + 1);
        if (word == "fill" && rest.size() == 1) {
            fill = rest[0];
        } else if (word == "attr") {
            attribute = static_cast<int>(strtol(rest.c_str(), nullptr, 16));
        } else if (word == "top") {
            // The program's row 0 stands on this row of the screen; the rows
            // above it are the machine's own and are set aside.
            std::string value;
            if (!resolver.expandText(rest, f.line, value, error)) return false;
            top = atoi(value.c_str());
            if (top < 0 || top > 24 || value.find_first_not_of("0123456789") != std::string::npos) {
                error = at(path, f.line) + "top N, from 0 to 24";
                return false;
            }
            // Rows above top are left out by moving firstRow down. A rows line sets firstRow as
            // well, so of the two the later one counts, and its numbers are rows of the screen,
            // not shifted by top.
            screen.firstRow = top;
        } else if (word == "rows") {
            if (sscanf(rest.c_str(), "%d-%d", &screen.firstRow, &screen.lastRow) != 2 || screen.firstRow < 0 ||
                screen.lastRow > 24 || screen.firstRow > screen.lastRow) {
                error = at(path, f.line) + "rows A-B, from 0 to 24";
                return false;
            }
        } else if (word == "row") {
            size_t gap = rest.find(' ');
            int row = atoi(rest.substr(0, gap).c_str());
            std::string text;
            if (row < 0 || row > 24 ||
                !resolver.expandText(lineValue(gap == std::string::npos ? "" : rest.substr(gap + 1)), f.line, text, error)) {
                // A message already set by the expansion says more than this general one, so it is
                // kept.
                if (error.empty()) error = at(path, f.line) + "row N TEXT, N from 0 to 24";
                return false;
            }
            rows.push_back({row, text});
        } else {
            error = at(path, f.line) + "a screen line is fill C, attr HH, row N TEXT or rows A-B";
            return false;
        }
    }
    screen.read = f.argument;
    // 25 rows of 80 cells at two bytes each make 4000 bytes: the character first, then its
    // attribute. Rows replace characters only, so the attribute stays the same over the whole
    // screen.
    screen.cells.assign(4000, '\0');
    for (int i = 0; i < 2000; ++i) {
        screen.cells[2 * i] = fill;
        screen.cells[2 * i + 1] = static_cast<char>(attribute);
    }
    for (const auto& row : rows) {
        // With top 3, row 2 is drawn on screen row 5, from byte 5 * 80 * 2 = 800 on. A row within
        // 0 to 24 can be pushed off the screen by top, hence a second check.
        int screenRow = row.first + top;
        if (screenRow > 24) {
            error = at(path, f.line) + "row " + std::to_string(row.first) + " lies below the screen";
            return false;
        }
        // Text beyond column 80 is cut off, not wrapped into the next row.
        for (size_t col = 0; col < row.second.size() && col < 80; ++col) {
            screen.cells[(screenRow * 80 + col) * 2] = row.second[col];
        }
    }
    return true;
}

}  // namespace

bool runsOn(const RawCase& raw, const std::string& machine) {
    // Without a machines field the case runs everywhere. The field's text is used unexpanded, and
    // the test asks for more than 1 because an empty list scores 1 as an empty qualifier would;
    // such a case runs nowhere.
    std::string list = "host dos";
    for (const Field& f : raw.fields) {
        if (f.name == "machines") list = f.text;
    }
    return fit(list, machine) > 1;
}

bool resolve(const Table& table, const RawCase& raw, const std::string& machine, Case& out, std::string& error) {
    Resolver resolver(table, raw, machine);
    out = Case();
    out.name = raw.name;
    out.machine = machine;
    // Keys are escapes alone, no references.
    auto keysOf = [&](const Field& f, std::vector<Key>& keys) {
        if (parseKeys(f.text, keys, error)) return true;
        error = at(table.path, f.line) + shownField(f) + ": " + error;
        return false;
    };
    // A missing field is no failure: the value keeps its default, and present, where asked for,
    // tells it from a field with an empty text.
    auto text = [&](const char* name, std::string& value, bool* present) {
        const Field* f = resolver.field(name);
        if (present != nullptr) *present = f != nullptr;
        if (f == nullptr) return true;
        return resolver.expand(*f, value, error);
    };
    std::string stdoutMode, harness, timeout, statuses, settings, keysRead, screenCount, calls, xms, fails, then,
        thenKeysRead;
    // The chain stops at the first field that fails to expand, so error holds that field's
    // message.
    bool ok = text("program", out.program, nullptr) && text("args", out.args, nullptr) &&
              text("status", statuses, nullptr) && text("set", settings, nullptr) && text("pc", out.pc, nullptr) &&
              text("stdout", stdoutMode, nullptr) && text("harness", harness, nullptr) && text("timeout", timeout, nullptr) &&
              text("out", out.out, &out.hasOut) && text("err", out.err, &out.hasErr) &&
              text("exit", out.exit, &out.hasExit) && text("printed", out.printed, &out.hasPrinted) &&
              text("calls", calls, &out.hasCalls) && text("keysread", keysRead, nullptr) &&
              text("screens", screenCount, nullptr) && text("xms", xms, nullptr) && text("fails", fails, nullptr) &&
              text("input", out.input, &out.hasInput) && text("then", then, nullptr) &&
              text("then-exit", out.thenExit, &out.hasThenExit) && text("then-keysread", thenKeysRead, nullptr);
    if (!ok) return false;
    if (!then.empty()) {
        std::vector<std::string> w = words(then);
        out.thenProgram = w[0];
        // "two  /x y" gives the program "two" and, from the first non-blank after it, the
        // arguments "/x y"; the blanks inside them are kept.
        size_t tail = then.find_first_not_of(" \t", then.find(w[0]) + w[0].size());
        out.thenArgs = tail == std::string::npos ? "" : then.substr(tail);
        auto file = table.dosFiles.find(out.thenProgram);
        // A second program must be in the table, whereas the case's first program may be missing
        // there and then simply gets no DOS file.
        if (file == table.dosFiles.end()) {
            error = at(table.path, raw.line) + "case " + raw.name + ": then names no program of the table: " + w[0];
            return false;
        }
        out.thenDosFile = file->second;
        if (const Field* keys = resolver.field("then-keys")) {
            if (!keysOf(*keys, out.thenKeys)) return false;
        }
        // -1 stands for no expectation, so that 0 keys read can be asked for; keysread and screens
        // below do the same.
        out.thenKeysRead = thenKeysRead.empty() ? -1 : atoi(thenKeysRead.c_str());
    } else if (resolver.field("then-keys") != nullptr || out.hasThenExit || !thenKeysRead.empty()) {
        error = at(table.path, raw.line) + "case " + raw.name + ": then-keys, then-exit and then-keysread need then";
        return false;
    }
    // The host runs each program in a process of its own, from a terminal or
    // a pipe: a session of two programs, and standard input from a file
    // beside the keyboard, are the DOS machines' alone.
    bool onHost = fit("host", machine) > 1;
    if (onHost && (out.hasInput || !then.empty())) {
        error = at(table.path, raw.line) + "case " + raw.name + ": " + (out.hasInput ? "input" : "then") +
                " is for the DOS machines only, not " + machine;
        return false;
    }
    if (!xms.empty() && xms != "same") {
        error = at(table.path, raw.line) + "case " + raw.name + ": xms takes only \"same\", not " + xms;
        return false;
    }
    out.xmsSame = xms == "same";
    // The first word is kept for the comparison below, which also refuses more than one word.
    out.fails = words(fails).empty() ? "" : words(fails)[0];
    if (!fails.empty()) {
        bool known = false;
        for (const char* kind : failureKinds) known = known || out.fails == kind;
        if (!known || words(fails).size() != 1) {
            error = at(table.path, raw.line) + "case " + raw.name + ": fails names one of out, err, printed, exit, " +
                    "calls, keysread, xms, left, screens, screen";
            return false;
        }
    }
    if (const Field* keys = resolver.field("keys")) {
        if (!keysOf(*keys, out.keys)) return false;
    }
    if (out.program.empty()) {
        error = at(table.path, raw.line) + "case " + raw.name + " names no program";
        return false;
    }
    auto dos = table.dosFiles.find(out.program);
    if (dos != table.dosFiles.end()) out.dosFile = dos->second;
    out.statuses = words(statuses);
    for (const std::string& w : words(settings)) {
        // The first equals sign splits the word, so "a=b=c" sets a to "b=c"; a key given twice
        // keeps its last value.
        size_t equals = w.find('=');
        if (equals == std::string::npos) {
            error = at(table.path, raw.line) + "case " + raw.name + ": a setting is KEY=VALUE, not " + w;
            return false;
        }
        out.settings[w.substr(0, equals)] = w.substr(equals + 1);
    }
    out.consoleOutput = stdoutMode == "console";
    out.harness = harness != "off";
    if (!timeout.empty()) out.timeoutSeconds = atoi(timeout.c_str());
    out.calls = linesOf(calls);
    out.keysRead = keysRead.empty() ? -1 : atoi(keysRead.c_str());
    out.screenCount = screenCount.empty() ? -1 : atoi(screenCount.c_str());
    // One screen per key read: the best-fitting field for each.
    std::vector<std::string> reads;
    for (const Field& f : raw.fields) {
        if (f.name != "screen") continue;
        bool seen = false;
        for (const std::string& r : reads) seen = seen || r == f.argument;
        if (!seen) reads.push_back(f.argument);
    }
    for (const std::string& r : reads) {
        const Field* f = resolver.field("screen", r);
        if (f == nullptr) continue;
        Screen screen;
        if (!buildScreen(resolver, *f, screen, error, table.path)) return false;
        out.screens.push_back(screen);
    }
    return true;
}

bool expandText(const Table& table, const std::string& machine, const std::string& text, std::string& out,
                std::string& error, const std::map<std::string, std::string>& lets) {
    RawCase own;
    for (const auto& named : lets) {
        Field f;
        f.name = "let";
        f.argument = named.first;
        f.text = named.second;
        own.fields.push_back(f);
    }
    Resolver resolver(table, own, machine);
    out.clear();
    return resolver.expandText(text, 0, out, error);
}

// Splits at blanks and tabs without regard to quotes or backslashes; a run of blanks yields no
// empty argument, so "a  b" gives "a" and "b".
std::vector<std::string> splitArguments(const std::string& tail) {
    std::vector<std::string> out;
    std::string current;
    for (char c : tail) {
        if (c == ' ' || c == '\t') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

}
