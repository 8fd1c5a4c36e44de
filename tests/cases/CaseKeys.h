#ifndef XMSKIT_TESTS_CASEKEYS_H
#define XMSKIT_TESTS_CASEKEYS_H

#include <string>
#include <vector>

namespace cases {

// One key of a case, as the table's key escapes give it (the format is at the
// top of tests/cases/programs.cases). Every machine types these: the DOS
// harness as BIOS keys, the host as the bytes of a terminal or a file.
struct Key {
    bool extended = false;   // code 0 and a scan code; scan code 0 is Ctrl-Break
    unsigned char code = 0;  // the character, or the extended key's scan code
    bool typedAhead = false; // typed before the program reads the key before it

    bool operator==(const Key& other) const {
        return extended == other.extended && code == other.code && typedAhead == other.typedAhead;
    }
};

// The keys of the escapes; false with a message when an escape is malformed.
bool parseKeys(const std::string& escapes, std::vector<Key>& keys, std::string& error);

// The keys in escapes again, as HARNESS.COM's script reads them: every blank
// and control character escaped, so that the line survives as written.
std::string keyEscapes(const std::vector<Key>& keys);

}

#endif
