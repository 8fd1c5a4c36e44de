// Expands texts of the table of program cases as one machine sees them, for
// the browser test of the web page, which shows the same texts on its screen:
//
//   web_table_texts TABLE MACHINE < REQUESTS
//
// Each line of REQUESTS is "NAME TEXT", TEXT written as in the table
// ({tour-16mb}, \s, {nl} ...), or "NAME @CASE FIELD": the field out or err of
// a case as the machine runs it. The answer is one JSON object, NAME -> the
// expanded text. Exit status 1 names the first request that cannot be
// answered.
#include <cstdio>
#include <iostream>
#include <string>

#include "CaseTable.h"

namespace {

std::string json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", ch);
            out += escape;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

}

// "CASE FIELD": the case's standard output or error on the machine.
static bool caseField(const cases::Table& table, const std::string& machine, const std::string& request, std::string& out,
               std::string& error) {
    const size_t blank = request.find(' ');
    const std::string name = request.substr(0, blank);
    const std::string field = blank == std::string::npos ? "" : request.substr(blank + 1);
    for (const cases::RawCase& raw : table.cases) {
        if (raw.name != name) continue;
        cases::Case resolved;
        if (!cases::runsOn(raw, machine) || !cases::resolve(table, raw, machine, resolved, error)) {
            if (error.empty()) error = "the case does not run on " + machine;
            return false;
        }
        if (field == "out" && resolved.hasOut) {
            out = resolved.out;
            return true;
        }
        if (field == "err" && resolved.hasErr) {
            out = resolved.err;
            return true;
        }
        error = "the case has no field " + field;
        return false;
    }
    error = "no case " + name;
    return false;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: web_table_texts TABLE MACHINE < REQUESTS\n");
        return 2;
    }
    cases::Table table;
    std::string error;
    if (!cases::load(argv[1], table, error)) {
        fprintf(stderr, "web_table_texts: %s\n", error.c_str());
        return 1;
    }
    std::string line, answer = "{";
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        const size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string text = blank == std::string::npos ? "" : line.substr(blank + 1);
        std::string out;
        if (text.compare(0, 1, "@") == 0) {
            if (!caseField(table, argv[2], text.substr(1), out, error)) {
                fprintf(stderr, "web_table_texts: %s: %s\n", name.c_str(), error.c_str());
                return 1;
            }
        } else if (!cases::expandText(table, argv[2], text, out, error)) {
            fprintf(stderr, "web_table_texts: %s: %s\n", name.c_str(), error.c_str());
            return 1;
        }
        answer += (answer.size() > 1 ? "," : "") + json(name) + ":" + json(out);
    }
    printf("%s}\n", answer.c_str());
    return 0;
}
