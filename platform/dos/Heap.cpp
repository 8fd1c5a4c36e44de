#include "DosHeap.h"

#include <stdint.h>

#include "Heap.h"

// A near heap between the end of the data and the stack: a row of blocks,
// each with a 4-byte header holding its size (header included, a multiple of
// 4) and whether it is in use. Free neighbours are merged as the row is
// walked, first fit.
namespace {

struct Header {
    uint16_t size;
    uint16_t used;
};

constexpr uint16_t usedMark = 0xA55Au;
constexpr uint16_t freeMark = 0x0000u;
constexpr size_t smallest = 8;

uint8_t* heapStart = nullptr;
uint8_t* heapEnd = nullptr;

Header* headerAt(uint8_t* p) { return reinterpret_cast<Header*>(p); }

void mergeFollowing(uint8_t* p) {
    Header* h = headerAt(p);
    for (;;) {
        uint8_t* next = p + h->size;
        if (next >= heapEnd || headerAt(next)->used != freeMark) return;
        uint32_t merged = static_cast<uint32_t>(h->size) + headerAt(next)->size;
        if (merged > 0xFFFCu) return;
        h->size = static_cast<uint16_t>(merged);
    }
}

}

namespace dos {

void heapSetUp(void* start, void* end) {
    uintptr_t from = (reinterpret_cast<uintptr_t>(start) + 3u) & ~static_cast<uintptr_t>(3u);
    uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~static_cast<uintptr_t>(3u);
    heapStart = heapEnd = reinterpret_cast<uint8_t*>(from);
    if (to <= from + smallest) return;
    // Each block's size fits 16 bits, so a larger area is laid out as
    // several free blocks.
    uint8_t* p = heapStart;
    while (static_cast<uintptr_t>(to - reinterpret_cast<uintptr_t>(p)) >= smallest) {
        uintptr_t left = to - reinterpret_cast<uintptr_t>(p);
        uint16_t size = left > 0xFFFCu ? 0xFFFCu : static_cast<uint16_t>(left);
        headerAt(p)->size = size;
        headerAt(p)->used = freeMark;
        p += size;
    }
    heapEnd = p;
}

}

namespace platform {

void* heapAllocate(size_t bytes) {
    if (bytes > 0xFFF0u) return nullptr;
    size_t need = (bytes + sizeof(Header) + 3u) & ~static_cast<size_t>(3u);
    if (need < smallest) need = smallest;
    for (uint8_t* p = heapStart; p < heapEnd; p += headerAt(p)->size) {
        Header* h = headerAt(p);
        if (h->used != freeMark) continue;
        mergeFollowing(p);
        if (h->size < need) continue;
        if (h->size - need >= smallest) {
            Header* rest = headerAt(p + need);
            rest->size = static_cast<uint16_t>(h->size - need);
            rest->used = freeMark;
            h->size = static_cast<uint16_t>(need);
        }
        h->used = usedMark;
        return p + sizeof(Header);
    }
    return nullptr;
}

// A pointer that is not a block in use (null, foreign, or already released)
// is left alone rather than corrupting the row.
void heapRelease(void* block) {
    if (block == nullptr) return;
    uint8_t* p = static_cast<uint8_t*>(block) - sizeof(Header);
    if (p < heapStart || p >= heapEnd) return;
    for (uint8_t* q = heapStart; q < heapEnd; q += headerAt(q)->size) {
        if (q == p) {
            if (headerAt(q)->used == usedMark) headerAt(q)->used = freeMark;
            return;
        }
        if (q > p) return;
    }
}

}
