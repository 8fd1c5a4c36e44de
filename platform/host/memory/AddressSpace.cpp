#include "AddressSpace.h"

#include <stdlib.h>
#include <string.h>

#include <iterator>

namespace host {

namespace {

constexpr uint32_t slotAlignment = 16;
constexpr size_t hostPage = 4096;

uint8_t* pageAlignedZeroes(size_t bytes) {
    size_t rounded = (bytes + hostPage - 1) / hostPage * hostPage;
    void* memory = aligned_alloc(hostPage, rounded);
    if (memory == nullptr) abort();
    memset(memory, 0, rounded);
    return static_cast<uint8_t*>(memory);
}

uint32_t slotBytes(uint16_t length) {
    uint32_t rounded = (static_cast<uint32_t>(length) + slotAlignment - 1) & ~(slotAlignment - 1);
    // Even a region of no bytes takes a slot, so that its address is its own.
    return rounded == 0 ? slotAlignment : rounded;
}

}

void AddressSpace::FreeMemory::operator()(uint8_t* bytes) const { free(bytes); }

AddressSpace::AddressSpace() : AddressSpace(programAreaStart, programAreaEnd) {}

AddressSpace::AddressSpace(uint32_t areaStart, uint32_t areaEnd)
    : memory_(pageAlignedZeroes(memoryEnd)),
      a20_(false),
      areaStart_(areaStart & ~(slotAlignment - 1)),
      areaEnd_(areaEnd & ~(slotAlignment - 1)),
      next_(areaStart_),
      maps_(0),
      refused_(0) {
    // The largest region (64 KB less one byte) must fit, or map could not
    // place it even in an empty area.
    if (areaEnd_ < areaStart_ + 0x10000 || areaEnd_ > conventionalBytes) abort();
    // DOS leaves a cleared screen: blanks in light grey on black.
    for (uint32_t i = 0; i < textScreenBytes; i += 2) {
        memory_[textScreenStart + i] = ' ';
        memory_[textScreenStart + i + 1] = 0x07;
    }
}

uint32_t AddressSpace::gatedLinear(FarPointer at) const {
    uint32_t linear = at.linear();
    return a20_ ? linear : linear & (conventionalBytes - 1);
}

uint8_t AddressSpace::read(FarPointer at) {
    const uint8_t* byte = resolve(gatedLinear(at), 1);
    return byte != nullptr ? *byte : 0xFF;
}

void AddressSpace::write(FarPointer at, uint8_t value) {
    uint8_t* byte = resolve(gatedLinear(at), 1);
    if (byte != nullptr) *byte = value;
}

AddressSpace::Regions::iterator AddressSpace::slotAt(uint32_t linear) {
    auto after = regions_.upper_bound(linear);
    if (after == regions_.begin()) return regions_.end();
    auto at = std::prev(after);
    return linear < at->second.slotEnd ? at : regions_.end();
}

bool AddressSpace::touchesSlot(uint32_t linear, uint32_t count) const {
    // Slots do not overlap, so only the last one that starts before the end
    // of the range can reach into it.
    auto after = regions_.lower_bound(linear + count);
    if (after == regions_.begin()) return false;
    auto before = std::prev(after);
    return before->second.slotEnd > linear && count != 0;
}

uint8_t* AddressSpace::resolve(uint32_t linear, uint32_t count) {
    auto region = slotAt(linear);
    if (region != regions_.end()) {
        uint32_t offset = linear - region->first;
        const Region& r = region->second;
        if (offset > r.length || count > r.length - offset) {
            ++refused_;
            return nullptr;
        }
        // The program's bytes: a move may write them whatever the pointer
        // it handed to map was declared as.
        return const_cast<uint8_t*>(r.host) + offset;
    }
    uint8_t* low = lowMemory(linear, count);
    if (low == nullptr) ++refused_;
    return low;
}

const uint8_t* AddressSpace::lowMemoryBeneath(uint32_t linear, uint32_t count) const {
    if (linear > memoryEnd || count > memoryEnd - linear) return nullptr;
    return memory_.get() + linear;
}

uint8_t* AddressSpace::lowMemory(uint32_t linear, uint32_t count) {
    if (linear > memoryEnd || count > memoryEnd - linear) return nullptr;
    if (slotAt(linear) != regions_.end() || touchesSlot(linear, count)) return nullptr;
    return memory_.get() + linear;
}

bool AddressSpace::copyOut(uint32_t linear, void* out, uint32_t count) {
    const uint8_t* from = resolve(linear, count);
    if (from == nullptr) return false;
    if (count != 0) memmove(out, from, count);
    return true;
}

bool AddressSpace::copyIn(uint32_t linear, const void* in, uint32_t count) {
    uint8_t* to = resolve(linear, count);
    if (to == nullptr) return false;
    if (count != 0) memmove(to, in, count);
    return true;
}

FarPointer AddressSpace::map(const void* data, uint16_t length) {
    if (data == nullptr) return FarPointer();
    ++maps_;
    auto key = std::make_pair(reinterpret_cast<uintptr_t>(data), length);
    auto known = byHost_.find(key);
    if (known != byHost_.end()) {
        regions_.find(known->second)->second.handedOut = maps_;
        return FarPointer(static_cast<uint16_t>(known->second >> 4), 0);
    }

    // From where the last region ended, around the area at most once,
    // stepping over recent regions.
    uint32_t slot = slotBytes(length);
    uint32_t start = next_;
    bool wrapped = false;
    for (;;) {
        if (start + slot > areaEnd_) {
            if (wrapped) {
                // Recent regions fill the area: the oldest place goes after all.
                start = next_ + slot > areaEnd_ ? areaStart_ : next_;
                break;
            }
            start = areaStart_;
            wrapped = true;
        }
        auto recent = recentIn(start, start + slot);
        if (recent == regions_.end()) break;
        start = recent->second.slotEnd;
    }
    uint32_t end = start + slot;

    // Make room: whatever lay here is forgotten before the new region can be
    // reached, so an old address never lands in the new region's host bytes
    // by accident of a half-overlap.
    auto at = regions_.lower_bound(start);
    if (at != regions_.begin()) {
        auto before = std::prev(at);
        if (before->second.slotEnd > start) drop(before);
    }
    for (at = regions_.lower_bound(start); at != regions_.end() && at->first < end;) {
        auto following = std::next(at);
        drop(at);
        at = following;
    }

    regions_.emplace(start, Region{end, length, static_cast<const uint8_t*>(data), maps_});
    byHost_.emplace(key, start);
    next_ = end;
    return FarPointer(static_cast<uint16_t>(start >> 4), 0);
}

AddressSpace::Regions::iterator AddressSpace::recentIn(uint32_t start, uint32_t end) {
    auto at = regions_.lower_bound(start);
    if (at != regions_.begin() && std::prev(at)->second.slotEnd > start) --at;
    for (; at != regions_.end() && at->first < end; ++at) {
        if (maps_ - at->second.handedOut < keepRecent) return at;
    }
    return regions_.end();
}

void AddressSpace::unmapWithin(const void* block, size_t bytes) {
    if (block == nullptr || bytes == 0) return;
    uintptr_t first = reinterpret_cast<uintptr_t>(block);
    uintptr_t end = first + bytes;
    // A region may start up to 64 KB before the block and still reach into it.
    uintptr_t from = first > 0xFFFF ? first - 0xFFFF : 0;
    for (auto at = byHost_.lower_bound(std::make_pair(from, uint16_t{0}));
         at != byHost_.end() && at->first.first < end;) {
        uintptr_t hostStart = at->first.first;
        uintptr_t hostEnd = hostStart + at->first.second;
        auto following = std::next(at);
        bool overlaps = hostEnd > first || hostStart >= first;  // the latter for empty regions
        if (overlaps) {
            regions_.erase(at->second);
            byHost_.erase(at);
        }
        at = following;
    }
}

void AddressSpace::drop(Regions::iterator at) {
    byHost_.erase(std::make_pair(reinterpret_cast<uintptr_t>(at->second.host), at->second.length));
    regions_.erase(at);
}

}
