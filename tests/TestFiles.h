#ifndef XMSKIT_TESTS_TESTFILES_H
#define XMSKIT_TESTS_TESTFILES_H

// Files for the tests and the DOS suite's runner: reading one whole, its
// lines, and a folder of their own that goes again with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace testfiles {

// The file's bytes, "" when it cannot be read; exists tells the two apart.
inline std::string readFile(const std::string& path, bool* exists = nullptr) {
    std::ifstream file(path, std::ios::binary);
    if (exists != nullptr) *exists = static_cast<bool>(file);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text's lines without their line feeds; with dropCarriageReturns a
// carriage return before the line feed goes too (a DOS file's lines).
inline std::vector<std::string> lines(const std::string& text, bool dropCarriageReturns = false) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (dropCarriageReturns && !line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Removes the file or folder and all in it; a path that is not there is no
// error. No shell: the path may hold any character.
inline bool removeTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}

// A new folder under the temporary directory (or under base), removed with
// its contents when this goes, unless keep is set. path is "" when none could
// be made (errno says why).
struct TempDir {
    std::string path;
    bool keep = false;

    explicit TempDir(const std::string& prefix = "xmskit", const std::string& under = "") {
        std::error_code error;
        std::filesystem::path base = under.empty() ? std::filesystem::temp_directory_path(error) : std::filesystem::path(under);
        if (error) base = "/tmp";
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
    }
    ~TempDir() {
        if (!path.empty() && !keep) removeTree(path);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace testfiles

#endif
