#ifndef XMSKIT_XMS_XMSHANDLE_H
#define XMSKIT_XMS_XMSHANDLE_H

#include <stddef.h>
#include <stdint.h>

#include "FarPointer.h"
#include "FlatMemory.h"
#include "LinearAddress.h"

class XMSManager;

// One extended memory block with a file-like face: a byte position and a
// window buffer in conventional memory that serves small transfers at the
// position without a driver call. Only the manager's registry makes and
// destroys these objects.
class XMSHandle {
public:
    // blockSize in bytes: up to 4 GB less 1 KB, the largest block a driver
    // can give, so that no offset inside it reaches 2 to the 32nd.
    XMSHandle(uint16_t handleNumber, uint32_t blockSize, uint16_t windowRequest);
    ~XMSHandle();
    XMSHandle(const XMSHandle&) = delete;
    XMSHandle& operator=(const XMSHandle&) = delete;

    // The free store reports exhaustion as null, so a failed new gives null.
    static void* operator new(size_t bytes) noexcept;
    static void operator delete(void* object) noexcept;

    // The manager whose moves and reallocation every object uses.
    static XMSManager* manager;

    // Position and window.
    void setBuffering(int on);
    int loadWindow();
    int flushWindow();
    void ensureWindow(uint16_t n);
    int inWindow(uint32_t offset) const;
    int resize(uint16_t kb);
    int setBufferSize(uint16_t n);
    int seek(uint32_t pos);
    void advance(int32_t n);

    // Direct access, asked for: the block locked (its address known), the
    // A20 line held on by a local enable, and every transfer, typed or
    // not, made through the flat segment (FlatMemory.h) with no driver
    // call: the window is written back and then left empty, since the block
    // itself is as near as the window. Where that is not safe (a V86
    // monitor, a driver that refuses the lock or the enable) the object
    // stays with the moves, silently: 0. setDirect(0), resize, freeEMB and a
    // break give back what it took. The result is isDirect() afterwards.
    int setDirect(int on);
    int isDirect() const { return directLimit != 0 ? 1 : 0; }

    // Transfers at the position (pos -1: the current one); count may be
    // shortened and is written back.
    int read(FarPointer destination, uint16_t* count, uint32_t pos);
    int write(FarPointer source, uint16_t* count, uint32_t pos);
    // A value inside the window is served here, inline at the caller even
    // where the compiler saves space (the DOS build): a run of small
    // transfers is what the window is for. Anything else goes out of line.
    [[gnu::always_inline]] void get(int32_t& value) { getTyped(value); }
    [[gnu::always_inline]] void get(int16_t& value) { getTyped(value); }
    [[gnu::always_inline]] void get(char& value) { getTyped(value); }
    [[gnu::always_inline]] void put(const int32_t& value) { putTyped(value); }
    [[gnu::always_inline]] void put(const int16_t& value) { putTyped(value); }
    [[gnu::always_inline]] void put(const char& value) { putTyped(value); }
    // A value of any other type would be converted to one of the three and
    // stored in a width it does not have: such a call does not compile.
    template <typename T>
    void get(T& value) = delete;
    template <typename T>
    void put(const T& value) = delete;

    // The block's size in bytes as this object knows it (reallocEMB of the
    // manager does not change it; resize does), and the position.
    uint32_t sizeInBytes() const { return size; }
    uint32_t currentPosition() const { return position; }
    // 1 while buffering is on with a window buffer: the typed transfers go
    // through the window. 0 means that flushWindow has nothing to do.
    int windowInUse() const { return buffering() && bufferSize != 0 ? 1 : 0; }
    // 1 while the window in use mirrors bytes of the block, which
    // flushWindow writes back: its 0 then means that the move was refused.
    int windowLoaded() const { return windowInUse() && windowHolds() ? 1 : 0; }

    uint16_t handle;

    static constexpr uint8_t bufferingFlag = 0x20;

private:
    bool buffering() const { return (flags & bufferingFlag) != 0; }
    void setBufferingFlag(bool on);
    // The bytes a window move covers: bufferSize, cut to the block. The
    // window of an empty block has none: it holds nothing until the block
    // grows.
    uint32_t windowLength() const { return bufferSize < size ? bufferSize : size; }
    // Whether the window mirrors bytes of the block (it was loaded, and still
    // lies inside the block).
    bool windowHolds() const {
        uint32_t length = windowLength();
        return windowStart != emptyWindow && length != 0 && windowStart <= size - length;
    }
    // Whether the window holds the n bytes from offset on.
    bool covers(uint32_t offset, uint16_t n) const {
        uint32_t length = windowLength();
        return windowHolds() && offset >= windowStart && offset - windowStart < length &&
               n <= length - (offset - windowStart);
    }
    // Where a window of length bytes loaded for the position pos starts: at
    // pos, or early enough to end with the block.
    uint32_t windowStartFor(uint32_t pos, uint32_t length) const { return pos > size - length ? size - length : pos; }
    // Marks the window as holding nothing, so that no later access or
    // write-back uses its bytes.
    void forgetWindow();
    // The miss: the window written back and loaded again where it serves the
    // position. 1 when it mirrors the block there. 0 when a move was refused:
    // after a refused write-back the window keeps its place and its bytes,
    // the only copy of what was put into it, for a later write-back; after
    // a refused load it holds nothing (its bytes had reached the block).
    // walk: the walk's miss, which knows that the window holds servingLength bytes
    // of the block and that the position lies inside the block. Defined in
    // XMSHandleMiss.h.
    [[gnu::always_inline]] inline int moveWindow(bool walk);
    // With buffering on, writes the window back when it holds bytes of the
    // block; 0 only when that write-back was refused, the window kept.
    int windowSaved();
    // The window bytes of the n bytes at the position after a hit or a miss,
    // or null when the window cannot serve them. The result is 0 only when
    // the miss found the window's write-back refused: the window holds bytes
    // that the block has not, so nothing may go past it to the block.
    int windowFor(uint16_t n, uint8_t*& bytes);
    // A hit for the n bytes at the position whose next byte is still inside
    // the window: the position steps past them and `from` is their place in
    // the window; anything else gives false with nothing changed.
    [[gnu::always_inline]] bool stepInWindow(uint16_t n, uint32_t& from) {
        from = windowPos;
        uint32_t to = from + n;
        if (to >= servingLength) return false;
        position += n;
        windowPos = to;
        return true;
    }
    // In direct mode: n bytes at the position that end before the block
    // does; the position steps past them and `from` is their offset.
    // directLimit is 0 otherwise, so that this is one comparison too. The
    // position lies below the size, so the sum cannot wrap.
    [[gnu::always_inline]] bool stepDirect(uint16_t n, uint32_t& from) {
        from = position;
        uint32_t to = from + n;
        if (to >= directLimit) return false;
        position = to;
        return true;
    }
    template <typename T>
    [[gnu::always_inline]] void getTyped(T& value) {
        uint32_t from;
        if (stepInWindow(sizeof(T), from)) {
            __builtin_memcpy(&value, buffer + from, sizeof(T));
        } else if (stepDirect(sizeof(T), from)) {
            value = platform::flatLoad<T>(blockAddress.plus(from));
        } else {
            getValue(&value, sizeof(T));
        }
    }
    template <typename T>
    [[gnu::always_inline]] void putTyped(const T& value) {
        uint32_t from;
        if (stepInWindow(sizeof(T), from)) {
            __builtin_memcpy(buffer + from, &value, sizeof(T));
        } else if (stepDirect(sizeof(T), from)) {
            platform::flatStore<T>(blockAddress.plus(from), value);
        } else {
            putValue(&value, sizeof(T));
        }
    }
    // What direct mode does out of line, reached through this table, which
    // setDirect fills: a program that never asks for the mode links none of
    // it. Null until then.
    struct DirectCalls {
        void (*get)(XMSHandle& object, void* value, uint16_t n);
        void (*put)(XMSHandle& object, const void* value, uint16_t n);
        int (*read)(XMSHandle& object, FarPointer destination, uint16_t* count, uint32_t pos);
        int (*write)(XMSHandle& object, FarPointer source, uint16_t* count, uint32_t pos);
        void (*release)(XMSHandle& object);
        void (*lockAgain)(XMSHandle& object, uint32_t newSize);
    };
    static const DirectCalls* directCalls;
    // Gives back the lock and the A20 enable of direct mode, in the reverse
    // order of their taking; the object uses the moves from here on.
    void releaseDirect();
    // After a reallocation (the block may have moved): the lock taken
    // again for the block's new address, or, refused, direct mode given up.
    void lockAgain(uint32_t newSize);
    // The typed transfers of direct mode that the inline step leaves: a
    // value that ends the block (the position then wraps) or runs past it
    // (nothing is moved). The position advances either way.
    void getDirectValue(void* value, uint16_t n);
    void putDirectValue(const void* value, uint16_t n);
    // read and write in direct mode, with the results of the moves: the
    // same seek, shortening and refusals, without the window's calls.
    int transferDirect(FarPointer conventional, uint16_t* count, uint32_t pos, bool toBlock);
    // Sets servingLength from the fields after anything but a hit changed them.
    void refreshServingLength();
    // The miss of a walk: the n bytes at the position end the window that
    // serves it. 1 when the value's window bytes have been copied and the
    // position stepped past them, the window following it; 0 with nothing
    // changed for any other miss.
    int endWindowValue(void* to, const void* from, uint16_t n);
    // The common start of read and write: the window written back, the seek
    // to pos, the count cut to the bytes left before the end. 0 when the
    // transfer cannot go on.
    int startTransfer(uint16_t* count, uint32_t pos);
    // The typed transfers of n bytes, whatever their type.
    void getValue(void* value, uint16_t n);
    void putValue(const void* value, uint16_t n);

    // pos of read and write for the current position: -1 as 32 bits, past
    // the end of every block.
    static constexpr uint32_t atPosition = 0xFFFFFFFFu;
    // windowStart of a window that holds nothing: no window of a block of
    // at most 4 GB less 1 KB starts there.
    static constexpr uint32_t emptyWindow = 0xFFFFFFFFu;

    // Offsets and lengths are unsigned: a block's bytes reach to 4 GB less
    // 1 KB, and every sum of two of them is formed only where it stays below
    // the block's size.
    uint32_t size;
    uint32_t position;
    uint8_t flags;
    uint8_t* buffer;
    uint32_t windowStart;
    uint32_t bufferSize;
    uint32_t windowPos;
    // The window bytes a step from windowPos may reach and still find the
    // next byte inside: the window's length while it mirrors the block and
    // windowPos is the position's place in it, else 0, so that the test
    // for a hit is one comparison.
    uint32_t servingLength;
    // Direct mode: the block's address from its lock, and its size while the
    // mode is on, else 0.
    LinearAddress blockAddress;
    uint32_t directLimit;
    XMSHandle* prev;
    XMSHandle* next;

    friend class XMSManager;
    friend struct XMSHandleProbe;
};

#endif
