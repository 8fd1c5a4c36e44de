#ifndef XMSKIT_HOST_ADDRESSSPACE_H
#define XMSKIT_HOST_ADDRESSSPACE_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <utility>

#include "Console.h"
#include "FarPointer.h"

namespace host {

// The real-mode address space of the emulated PC: 1 MB of conventional memory
// (the colour text screen at B800:0000), the HMA from FFFF:0010 to FFFF:FFFF,
// the A20 gate, and windows onto the program's own data.
//
// The program's data lives in host memory, which no 20-bit address can name.
// farPointerTo gives each (host pointer, length) a region of conventional
// memory addresses in the program area (10000h-9FFFFh), 16-byte aligned so
// that the region's first byte is segment:0000. An access that starts inside
// a region's slot reaches the host bytes and must end inside them; an access
// anywhere else reaches the emulated memory and must not touch a region's
// slot. Whatever crosses those edges is refused, so no address ever reaches
// host memory that it does not name.
class AddressSpace {
public:
    static constexpr uint32_t conventionalBytes = 0x100000;  // 1 MB
    static constexpr uint32_t hmaStart = 0x100000;            // FFFF:0010
    static constexpr uint32_t memoryEnd = 0x10FFF0;           // one past FFFF:FFFF
    static constexpr uint32_t programAreaStart = 0x10000;
    static constexpr uint32_t programAreaEnd = 0xA0000;
    static constexpr uint32_t textScreenStart = platform::textScreen.linear();
    static constexpr uint32_t textScreenBytes = platform::textScreenBytes;

    AddressSpace();
    // Tests: a smaller program area, to see what happens when it fills.
    AddressSpace(uint32_t areaStart, uint32_t areaEnd);

    AddressSpace(const AddressSpace&) = delete;
    AddressSpace& operator=(const AddressSpace&) = delete;

    // One byte through the A20 gate as it stands. A refused read answers FFh
    // (nothing drives the bus there) and a refused write is dropped; both are
    // counted in refusedAccesses.
    uint8_t read(FarPointer at);
    void write(FarPointer at, uint8_t value);

    bool a20Enabled() const { return a20_; }
    void setA20(bool enabled) { a20_ = enabled; }

    // The linear address that a far address reaches through the gate as it
    // stands: with the line off, 100000h and above wrap to the bottom.
    uint32_t gatedLinear(FarPointer at) const;

    // A direct pointer to count bytes of the emulated memory from linear
    // (conventional memory or the HMA, gate ignored); null when the range
    // leaves the memory or touches a program region.
    uint8_t* lowMemory(uint32_t linear, uint32_t count);
    // The same for reading, program regions or not: what lies beneath a
    // region's slot is the emulated memory's own bytes, never the host
    // bytes (which may be long gone). Null when the range leaves the memory.
    const uint8_t* lowMemoryBeneath(uint32_t linear, uint32_t count) const;

    // The host bytes behind count bytes from a linear address, gate ignored:
    // inside one program region or else in the emulated memory. Null when
    // the range is not wholly one or the other. One resolution serves a
    // whole move.
    uint8_t* resolve(uint32_t linear, uint32_t count);

    // Copies between a linear range and host memory; false, with nothing
    // copied, when the range does not resolve.
    bool copyOut(uint32_t linear, void* out, uint32_t count);
    bool copyIn(uint32_t linear, const void* in, uint32_t count);

    // The far address of host bytes (see above). The same (pointer, length)
    // gets the same region for as long as it is mapped. When the program area
    // is full, the next region is placed from its start again and the regions
    // in its way are dropped: their addresses then reach the emulated memory,
    // never the host bytes they used to name. The regions handed out by the
    // last keepRecent calls are stepped over rather than dropped (unless
    // nothing else makes room), so that the far addresses of one move (its
    // source, destination and record) never push each other out. A null
    // pointer gives 0000:0000.
    FarPointer map(const void* data, uint16_t length);

    // Drops every region whose host bytes lie in [block, block + bytes): the
    // block is being given back, so its addresses must stop reaching it.
    void unmapWithin(const void* block, size_t bytes);

    size_t regionCount() const { return regions_.size(); }
    unsigned long refusedAccesses() const { return refused_; }

private:
    static constexpr unsigned long keepRecent = 8;

    struct Region {
        uint32_t slotEnd;    // linear, exclusive; 16-byte aligned
        uint16_t length;     // bytes of host memory named
        const uint8_t* host;
        unsigned long handedOut;  // the map call that last gave its address
    };
    using Regions = std::map<uint32_t, Region>;  // by first linear address

    Regions::iterator slotAt(uint32_t linear);
    bool touchesSlot(uint32_t linear, uint32_t count) const;
    // The first region handed out lately whose slot meets [start, end), or
    // the end of the table.
    Regions::iterator recentIn(uint32_t start, uint32_t end);
    void drop(Regions::iterator at);

    struct FreeMemory {
        void operator()(uint8_t* bytes) const;
    };
    // Page-aligned, as the driver's extended memory is: linear addresses then
    // lie at the same place in a host page as their bytes, and a move between
    // a block and conventional memory does not meet the copy placements that
    // some processors run at a fraction of their speed (bench/BestCopy.h).
    std::unique_ptr<uint8_t[], FreeMemory> memory_;
    bool a20_;
    uint32_t areaStart_;
    uint32_t areaEnd_;
    uint32_t next_;
    unsigned long maps_;
    Regions regions_;
    std::map<std::pair<uintptr_t, uint16_t>, uint32_t> byHost_;  // host bytes -> region
    unsigned long refused_;
};

}

#endif
