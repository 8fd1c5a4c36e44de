// What the compiler expects of a runtime: the memory routines it may call,
// the free store behind new and delete, and the table of destructors that
// global objects register.
#include <stddef.h>
#include <stdint.h>

#include "Heap.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    while (n-- != 0) *d++ = *s++;
    return to;
}

void* memmove(void* to, const void* from, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    if (d < s) {
        while (n-- != 0) *d++ = *s++;
    } else if (d > s) {
        while (n-- != 0) d[n] = s[n];
    }
    return to;
}

void* memset(void* to, int value, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(to);
    while (n-- != 0) *d++ = static_cast<unsigned char>(value);
    return to;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (; n != 0; --n, ++p, ++q) {
        if (*p != *q) return *p < *q ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Destructors of global objects, run in reverse order of registration after
// the entry function returns. A full table refuses the registration, so the
// object is simply not destroyed.
void* __dso_handle = &__dso_handle;

struct ExitEntry {
    void (*function)(void*);
    void* argument;
};

constexpr int exitTableSize = 32;
ExitEntry exitTable[exitTableSize];
int exitCount = 0;

int __cxa_atexit(void (*function)(void*), void* argument, void*) {
    if (exitCount == exitTableSize) return -1;
    exitTable[exitCount].function = function;
    exitTable[exitCount].argument = argument;
    ++exitCount;
    return 0;
}

}

namespace dos {

void runExitFunctions() {
    while (exitCount > 0) {
        --exitCount;
        exitTable[exitCount].function(exitTable[exitCount].argument);
    }
}

}

// Nothing throws here: an exhausted heap gives null, and the compiler checks
// for it before it constructs (-fcheck-new).
void* operator new(size_t bytes) { return platform::heapAllocate(bytes); }
void* operator new[](size_t bytes) { return platform::heapAllocate(bytes); }
void operator delete(void* block) noexcept { platform::heapRelease(block); }
void operator delete[](void* block) noexcept { platform::heapRelease(block); }
void operator delete(void* block, size_t) noexcept { platform::heapRelease(block); }
void operator delete[](void* block, size_t) noexcept { platform::heapRelease(block); }
