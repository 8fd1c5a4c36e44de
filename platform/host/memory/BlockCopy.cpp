#include "BlockCopy.h"

#include <string.h>

// Every function that moves a vector by value is inlined into the one copy
// of its instruction set, so no vector ever crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace host {

namespace {

// The copies are written once over a vector of Width bytes, for each
// instruction set that the processor may have.
template <size_t Width>
struct Lanes {
    typedef uint8_t Vector __attribute__((vector_size(Width), may_alias));

    static inline __attribute__((always_inline)) Vector load(const uint8_t* at) {
        Vector v;
        __builtin_memcpy(&v, at, Width);
        return v;
    }
    static inline __attribute__((always_inline)) void store(uint8_t* at, Vector v) {
        __builtin_memcpy(at, &v, Width);
    }
    // An aligned store: the compiler may use the aligned instruction.
    static inline __attribute__((always_inline)) void storeAligned(uint8_t* at, Vector v) {
        *reinterpret_cast<Vector*>(__builtin_assume_aligned(at, Width)) = v;
    }

    // Both ends are loaded first and stored last, so that the partial
    // vectors at either end cost no byte loop, and an overlap finds its
    // bytes still unchanged. count is at least 2 * Width.
    static inline __attribute__((always_inline)) void upwards(uint8_t* to, const uint8_t* from, size_t count) {
        Vector head = load(from), tail = load(from + count - Width);
        size_t skip = Width - (reinterpret_cast<uintptr_t>(to) & (Width - 1));
        uint8_t* t = to + skip;
        const uint8_t* f = from + skip;
        size_t left = count - skip;
        for (; left >= 4 * Width; left -= 4 * Width, t += 4 * Width, f += 4 * Width) {
            Vector a = load(f), b = load(f + Width), c = load(f + 2 * Width), d = load(f + 3 * Width);
            storeAligned(t, a);
            storeAligned(t + Width, b);
            storeAligned(t + 2 * Width, c);
            storeAligned(t + 3 * Width, d);
        }
        for (; left >= Width; left -= Width, t += Width, f += Width) storeAligned(t, load(f));
        store(to + count - Width, tail);
        store(to, head);
    }

    static inline __attribute__((always_inline)) void downwards(uint8_t* to, const uint8_t* from, size_t count) {
        Vector head = load(from), tail = load(from + count - Width);
        size_t cut = reinterpret_cast<uintptr_t>(to + count) & (Width - 1);
        uint8_t* t = to + count - cut;
        const uint8_t* f = from + count - cut;
        size_t left = count - cut;
        for (; left >= 4 * Width; left -= 4 * Width) {
            t -= 4 * Width;
            f -= 4 * Width;
            Vector d = load(f + 3 * Width), c = load(f + 2 * Width), b = load(f + Width), a = load(f);
            storeAligned(t + 3 * Width, d);
            storeAligned(t + 2 * Width, c);
            storeAligned(t + Width, b);
            storeAligned(t, a);
        }
        for (; left >= Width; left -= Width) {
            t -= Width;
            f -= Width;
            storeAligned(t, load(f));
        }
        store(to, head);
        store(to + count - Width, tail);
    }

    static inline __attribute__((always_inline)) void copy(uint8_t* to, const uint8_t* from, size_t count) {
        uintptr_t t = reinterpret_cast<uintptr_t>(to), f = reinterpret_cast<uintptr_t>(from);
        bool down;
        if (t > f && t - f < count) {
            down = true;  // the destination overlaps the source's upper part
        } else if (f > t && f - t < count) {
            down = false;
        } else {
            uintptr_t past = (t - f) & 4095;
            down = past != 0 && past < 2048;
        }
        if (down) {
            downwards(to, from, count);
        } else {
            upwards(to, from, count);
        }
    }
};

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void copyWide(uint8_t* to, const uint8_t* from, size_t count) {
    Lanes<32>::copy(to, from, count);
}
#endif

void copyNarrow(uint8_t* to, const uint8_t* from, size_t count) { Lanes<16>::copy(to, from, count); }

typedef void (*Copy)(uint8_t*, const uint8_t*, size_t);

Copy bestCopy() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return copyWide;
#endif
    return copyNarrow;
}

}  // namespace

void copyBlock(uint8_t* to, const uint8_t* from, size_t count) {
    // Small copies meet no slow placement worth a vector loop.
    if (count < 64) {
        memmove(to, from, count);
        return;
    }
    static const Copy copy = bestCopy();
    copy(to, from, count);
}

}
