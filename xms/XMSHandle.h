#ifndef XMSKIT_XMS_XMSHANDLE_H
#define XMSKIT_XMS_XMSHANDLE_H

#include <stddef.h>
#include <stdint.h>

#include "FarPointer.h"

class XMSManager;

// One extended memory block with a file-like face: a byte position and a
// window buffer in conventional memory that serves small transfers at the
// position without a driver call. Only the manager's registry makes and
// destroys these objects.
class XMSHandle {
public:
    XMSHandle(uint16_t handleNumber, int32_t blockSize, uint16_t windowRequest);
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
    int inWindow(int32_t offset) const;
    int resize(uint16_t kb);
    int setBufferSize(uint16_t n);
    int seek(int32_t pos);
    void advance(int32_t n);

    // Transfers at the position (pos -1: the current one); count may be
    // shortened and is written back.
    int read(FarPointer destination, uint16_t* count, int32_t pos);
    int write(FarPointer source, uint16_t* count, int32_t pos);
    void get(int32_t& value);
    void get(int16_t& value);
    void get(char& value) {
        uint8_t* at = stepInWindow(1);
        if (at != nullptr) {
            value = static_cast<char>(*at);
        } else {
            getValue(&value, 1);
        }
    }
    void put(const int32_t& value);
    void put(const int16_t& value);
    void put(const char& value) {
        uint8_t* at = stepInWindow(1);
        if (at != nullptr) {
            *at = static_cast<uint8_t>(value);
        } else {
            putValue(&value, 1);
        }
    }
    // A value of any other type would be converted to one of the three and
    // stored in a width it does not have: such a call does not compile.
    template <typename T>
    void get(T& value) = delete;
    template <typename T>
    void put(const T& value) = delete;

    // The block's size in bytes as this object knows it (reallocEMB of the
    // manager does not change it; resize does), and the position.
    int32_t sizeInBytes() const { return size; }
    int32_t currentPosition() const { return position; }
    // 1 while buffering is on with a window buffer: the typed transfers go
    // through the window. 0 means that flushWindow has nothing to do.
    int windowInUse() const { return buffering() && bufferSize != 0 ? 1 : 0; }
    // 1 while the window in use mirrors bytes of the block, which
    // flushWindow writes back: its 0 then means that the move was refused.
    int windowLoaded() const {
        int32_t length = windowLength();
        return windowInUse() && windowStart >= 0 && length != 0 && windowStart <= size - length ? 1 : 0;
    }

    uint16_t handle;

    static constexpr uint8_t bufferingFlag = 0x20;

private:
    bool buffering() const { return (flags & bufferingFlag) != 0; }
    void setBufferingFlag(bool on);
    // The bytes a window move covers: bufferSize, cut to the block.
    int32_t windowLength() const {
        if (size <= 0 || bufferSize <= 0) return 0;
        return bufferSize < size ? bufferSize : size;
    }
    // Marks the window as holding nothing, so that no later access or
    // write-back uses its bytes.
    void forgetWindow();
    // After ensureWindow(n): the window bytes of the n bytes at the
    // position, or null when the window cannot serve them.
    uint8_t* windowFor(uint16_t n);
    // On a window hit for the n bytes at the position, their window bytes,
    // with stepped set when the position has already moved past them; null
    // on a miss, with nothing changed.
    uint8_t* windowHit(uint16_t n, bool& stepped);
    // A hit for the n bytes at the position whose next byte is still inside
    // the window and the block: the position steps past them and their
    // window bytes are returned; anything else gives null with nothing
    // changed. Kept here so that a character's hit costs the caller no call.
    uint8_t* stepInWindow(uint16_t n) {
        int32_t offset = position - windowStart;
        if (!buffering() || windowStart < 0 || offset < 0 || offset + n >= windowLength() || position + n >= size) {
            return nullptr;
        }
        position += n;
        windowPos = offset + n;
        return buffer + offset;
    }
    // The common start of read and write: the window written back, the seek
    // to pos, the count cut to the bytes left before the end. 0 when the
    // transfer cannot go on.
    int startTransfer(uint16_t* count, int32_t pos);
    // The typed transfers of n bytes, whatever their type.
    void getValue(void* value, uint16_t n);
    void putValue(const void* value, uint16_t n);

    int32_t size;
    int32_t position;
    uint8_t flags;
    uint8_t* buffer;
    int32_t windowStart;
    int32_t bufferSize;
    int32_t windowPos;
    XMSHandle* prev;
    XMSHandle* next;

    friend class XMSManager;
    friend struct XMSHandleProbe;
};

#endif
