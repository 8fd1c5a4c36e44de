#ifndef XMSKIT_TESTS_HANDLEFIXTURE_H
#define XMSKIT_TESTS_HANDLEFIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>
#include <vector>

#include "FarMemory.h"
#include "Machine.h"
#include "Probes.h"
#include "TestHooks.h"
#include "memory/EmulatedXmsDriver.h"
#include "XMSHandle.h"
#include "XMSManager.h"

// A fresh emulated PC with a manager that XMSHandle uses, blocks from its
// registry, and the driver's own view of their bytes.
class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Settings settings;
        settings.xmsKB = 1024;
        host::resetMachine(settings);
        xms.reset(new XMSManager());
        XMSHandle::manager = xms.get();
    }

    void TearDown() override {
        host::clearXmsRefusals();
        while (XMSManagerProbe::first(*xms) != nullptr) xms->freeEMB(XMSManagerProbe::first(*xms)->handle);
        XMSHandle::manager = nullptr;
        xms.reset();
    }

    // A registered block of kb KB whose bytes are pattern(offset), with its
    // window set to windowBytes and loaded at offset 0 (0: the object's own
    // 50-byte window, loaded all the same).
    XMSHandle& block(uint16_t kb, uint16_t windowBytes = 256) {
        uint16_t handle = xms->allocEMB(kb);
        EXPECT_NE(handle, 0);
        XMSHandle& h = *xms->getEMB(handle);
        if (windowBytes != 0) h.setBufferSize(windowBytes);
        fillBlock(h);
        h.loadWindow();
        return h;
    }

    static uint8_t pattern(int32_t offset) { return static_cast<uint8_t>(offset * 7 + offset / 251 + 1); }

    void fillBlock(XMSHandle& h) {
        uint8_t* bytes = blockBytes(h);
        for (int32_t i = 0; i < size(h); ++i) bytes[i] = pattern(i);
    }

    static uint8_t* blockBytes(const XMSHandle& h) { return host::Machine::instance().xms().blockBytes(h.handle); }
    static std::vector<uint8_t> blockCopy(const XMSHandle& h) {
        const uint8_t* bytes = blockBytes(h);
        return bytes == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + size(h));
    }
    // The window's bytes as loaded: windowLength of them from windowStart.
    static std::vector<uint8_t> windowCopy(const XMSHandle& h, int32_t length) {
        const uint8_t* bytes = XMSHandleProbe::buffer(h);
        return std::vector<uint8_t>(bytes, bytes + length);
    }

    static int64_t size(const XMSHandle& h) { return XMSHandleProbe::size(h); }
    static int64_t position(const XMSHandle& h) { return XMSHandleProbe::position(h); }
    static int64_t windowStart(const XMSHandle& h) { return XMSHandleProbe::windowStart(h); }
    static int64_t windowPos(const XMSHandle& h) { return XMSHandleProbe::windowPos(h); }
    static int64_t bufferSize(const XMSHandle& h) { return XMSHandleProbe::bufferSize(h); }
    static bool buffering(const XMSHandle& h) { return XMSHandleProbe::buffering(h); }

    static unsigned long moves() { return host::xmsCalls(xmsFunction::move); }
    static unsigned long calls() { return host::xmsCalls(xmsFunction::move) + host::xmsCalls(xmsFunction::reallocate); }
    // The driver refuses the next `times` moves.
    static void refuseMoves(unsigned times) { host::refuseXmsFunction(xmsFunction::move, xmsError::badLength, times); }

    template <typename T>
    static FarPointer far(T& bytes) {
        return platform::farPointerTo(&bytes, static_cast<uint16_t>(sizeof bytes));
    }

    std::unique_ptr<XMSManager> xms;
};

#endif
