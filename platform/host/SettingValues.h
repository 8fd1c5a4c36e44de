#ifndef XMSKIT_HOST_SETTINGVALUES_H
#define XMSKIT_HOST_SETTINGVALUES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace host {

// A decimal number without sign, at most max, read by its value: leading
// zeros, however many, change nothing. False for anything else.
bool readNumber(const std::string& text, uint32_t max, uint32_t& value);

// One of a few words, each standing for a value of the field.
template <class T>
struct SettingWord {
    const char* text;
    T value;
};
template <class T, size_t count>
bool readWord(const std::string& text, const SettingWord<T> (&words)[count], T& field) {
    for (const SettingWord<T>& word : words) {
        if (text == word.text) {
            field = word.value;
            return true;
        }
    }
    return false;
}

// A file name: anything but nothing.
bool readFileName(const std::string& text, std::string& field, std::string& expected);

}

#endif
