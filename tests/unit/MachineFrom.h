#ifndef XMSKIT_TESTS_MACHINEFROM_H
#define XMSKIT_TESTS_MACHINEFROM_H

#include <gtest/gtest.h>

#include <string>

#include "Machine.h"
#include "Settings.h"

// The settings as a user writes them in XMSKIT_PC.
inline host::Settings settingsFrom(const std::string& text) {
    host::Settings settings;
    std::string error;
    if (!host::Settings::parse(text, settings, error)) ADD_FAILURE() << error;
    return settings;
}

// A fresh emulated PC made from such settings.
inline host::Machine& machineFrom(const std::string& text) { return host::Machine::reset(settingsFrom(text)); }

#endif
