#ifndef XMSKIT_HOST_EMULATEDXMSDRIVER_H
#define XMSKIT_HOST_EMULATEDXMSDRIVER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "FarPointer.h"
#include "Registers.h"
#include "Settings.h"
#include "XMSCodes.h"

namespace host {

class AddressSpace;

// The emulated PC's XMS 3.0 driver: the installation check on the multiplex
// interrupt and the control function, functions 00h to 0Fh and the 32-bit
// functions 88h, 89h, 8Eh and 8Fh. Extended memory is counted in KB and
// starts at linear 110000h, just above the HMA; it is reached only through
// this driver's moves, never through the address space. It may be larger
// than the 16-bit figures can tell (up to 4 GB less 1 KB): function 08h then
// reports 65,535 KB and 09h makes no block larger than that, while 88h tells
// the true figures and 89h and 8Fh make blocks of any size. It conforms, and
// nothing else: the wrong drivers that tests need stand in front of it
// (faults/XmsFault.h), as do the tests' call counts and refusals.
class XmsDriver {
public:
    static constexpr uint16_t revision = 0x0100;
    static constexpr uint32_t extendedBase = 0x110000;
    static constexpr FarPointer entryPoint = FarPointer(0x0270, 0x0020);

    XmsDriver(const Settings& settings, AddressSpace& memory);
    ~XmsDriver();
    XmsDriver(const XmsDriver&) = delete;
    XmsDriver& operator=(const XmsDriver&) = delete;

    bool installed() const { return installed_; }
    // Why the driver is not what its settings ask (the host could not reserve
    // its memory), one line; "" when it is. The machine refuses such settings.
    const std::string& settingError() const { return settingError_; }

    // Interrupt 2Fh. Answers AX = 4300h and 4310h when installed and returns
    // true; anything else is not the driver's and is left alone (false).
    bool multiplex(Registers& regs);

    // The control function, function number in AH.
    void control(Registers& regs);

    // The host bytes of count bytes of extended memory from a linear address
    // (at or above extendedBase), allocated or not, as the processor reaches
    // them; null where the machine has no memory.
    uint8_t* extendedMemory(uint32_t linear, uint32_t count);

    // Tests, and the faults that change what a program sees: the bytes of a
    // live block, or null (and for 0 KB blocks); the A20 line and what holds it.
    uint8_t* blockBytes(uint16_t handle);
    bool a20Line() const;
    bool globalA20() const { return globalA20_; }
    unsigned localA20Count() const { return localA20_; }
    // How many stretches of free memory lie between the blocks.
    unsigned freeStretches() const;

private:
    struct Block {
        bool live = false;
        uint32_t startKB = 0;
        uint32_t kb = 0;
        uint8_t locks = 0;
    };
    enum class Hma { Free, Ours, Taken, Missing };

    void fail(Registers& regs, uint8_t error) const;
    void unknownFunction(Registers& regs) const;
    Block* block(uint16_t handle);
    // Free gaps between live blocks, leaving out one block (for reallocation);
    // the result is how many stretches of free memory there are.
    unsigned gaps(const Block* skip, uint32_t& largest, uint32_t& total) const;
    bool place(const Block* skip, uint32_t kb, uint32_t& startKB) const;
    uint8_t* bytesAt(uint32_t startKB, uint32_t offset);
    void syncGate();

    void requestHma(Registers& regs);
    void releaseHma(Registers& regs);
    void globalEnable(Registers& regs);
    void globalDisable(Registers& regs);
    void localEnable(Registers& regs);
    void localDisable(Registers& regs);
    void queryFree(Registers& regs);
    void allocate(Registers& regs);
    void release(Registers& regs);
    void move(Registers& regs);
    void lock(Registers& regs);
    void unlock(Registers& regs);
    void information(Registers& regs);
    void reallocate(Registers& regs);
    void queryAnyFree(Registers& regs);
    void allocateAny(Registers& regs);
    void informationAny(Registers& regs);
    void reallocateAny(Registers& regs);
    // The work of 09h/89h and 0Fh/8Fh, the size already read.
    void allocateKB(Registers& regs, uint32_t kb);
    void reallocateKB(Registers& regs, Block* b, uint32_t kb);
    // The handles not in use, as 0Eh and 8Eh tell them.
    unsigned freeHandleEntries() const;
    // Spans (start, KB) of memory in use, sorted, leaving out one block.
    std::vector<std::pair<uint32_t, uint32_t>> usedSpans(const Block* skip) const;

    AddressSpace& memory_;
    bool installed_;
    uint32_t totalKB_;
    // Reserved, not committed: a page of host memory is spent only when a
    // move first touches it, so a machine of gigabytes costs what it uses.
    uint8_t* extended_ = nullptr;
    size_t extendedBytes_ = 0;
    std::vector<Block> blocks_;  // handle h is blocks_[h - 1]
    Hma hma_;
    bool globalA20_;
    unsigned localA20_;
    uint16_t version_;
    std::string settingError_;
};

}

#endif
