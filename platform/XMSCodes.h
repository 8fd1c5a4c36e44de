#ifndef XMSKIT_PLATFORM_XMSCODES_H
#define XMSKIT_PLATFORM_XMSCODES_H

#include <stdint.h>

// The numbers XMS 3.0 gives: each function's number (AH of a call of the
// control function) and each error code (BL of a refusal) with its name.
// Every caller of the driver, the emulated driver and xmscheck take them from
// here, so that a number is written once.

// The installation check on the multiplex interrupt (2Fh): AX = 4300h is
// answered with AL = 80h when a driver is there, AX = 4310h with the control
// function's address in ES:BX.
namespace xmsMultiplex {

constexpr uint16_t installationCheck = 0x4300;
constexpr uint8_t installed = 0x80;
constexpr uint16_t controlFunction = 0x4310;

}

// Versions (BCD), as 00h tells them in AX: the 32-bit functions are there
// from 3.0.
namespace xmsVersion {

constexpr uint16_t v2 = 0x0200;
constexpr uint16_t v3 = 0x0300;

}

namespace xmsFunction {

constexpr uint8_t getVersion = 0x00;
constexpr uint8_t requestHma = 0x01;
constexpr uint8_t releaseHma = 0x02;
constexpr uint8_t globalEnableA20 = 0x03;
constexpr uint8_t globalDisableA20 = 0x04;
constexpr uint8_t localEnableA20 = 0x05;
constexpr uint8_t localDisableA20 = 0x06;
constexpr uint8_t queryA20 = 0x07;
constexpr uint8_t queryFree = 0x08;
constexpr uint8_t allocate = 0x09;
constexpr uint8_t release = 0x0A;
constexpr uint8_t move = 0x0B;
constexpr uint8_t lock = 0x0C;
constexpr uint8_t unlock = 0x0D;
constexpr uint8_t handleInfo = 0x0E;
constexpr uint8_t reallocate = 0x0F;
// Upper memory blocks: asked of the driver, though no program of ours uses
// them.
constexpr uint8_t requestUmb = 0x10;
constexpr uint8_t releaseUmb = 0x11;
constexpr uint8_t reallocateUmb = 0x12;
// The 32-bit functions, from 3.0 on.
constexpr uint8_t queryAnyFree = 0x88;
constexpr uint8_t allocateAny = 0x89;
constexpr uint8_t handleInfoAny = 0x8E;
constexpr uint8_t reallocateAny = 0x8F;

}

namespace xmsError {

constexpr uint8_t none = 0x00;
constexpr uint8_t notImplemented = 0x80;
constexpr uint8_t vdiskDetected = 0x81;
constexpr uint8_t a20Error = 0x82;
constexpr uint8_t generalError = 0x8E;
constexpr uint8_t unrecoverable = 0x8F;
constexpr uint8_t hmaMissing = 0x90;
constexpr uint8_t hmaInUse = 0x91;
constexpr uint8_t belowHmaMin = 0x92;
constexpr uint8_t hmaNotAllocated = 0x93;
constexpr uint8_t a20StillEnabled = 0x94;
constexpr uint8_t noMemory = 0xA0;
constexpr uint8_t noHandles = 0xA1;
constexpr uint8_t badHandle = 0xA2;
constexpr uint8_t badSourceHandle = 0xA3;
constexpr uint8_t badSourceOffset = 0xA4;
constexpr uint8_t badDestHandle = 0xA5;
constexpr uint8_t badDestOffset = 0xA6;
constexpr uint8_t badLength = 0xA7;
constexpr uint8_t badOverlap = 0xA8;
constexpr uint8_t parityError = 0xA9;
constexpr uint8_t notLocked = 0xAA;
constexpr uint8_t locked = 0xAB;
constexpr uint8_t lockOverflow = 0xAC;
constexpr uint8_t lockFailed = 0xAD;
// The library's own, not XMS 3.0's (whose codes start at 80h): the driver
// said it granted a 32-bit allocation or reallocation but its block is
// smaller than asked.
constexpr uint8_t shortGrant = 0x7F;

// The lowest code XMS 3.0 gives a refusal: a function that answers with
// figures tells a refusal only by a BL this high.
constexpr uint8_t firstRefusal = notImplemented;

// A table rather than a switch: the codes spread over 00h to ADh, and a
// switch becomes a table of 174 pointers, a large share of a small .COM.
// Packed, without padding after each code, for the same reason.
struct __attribute__((packed)) Name {
    uint8_t code;
    const char* text;
};
inline constexpr Name names[] = {
    {none, "No error"},
    {notImplemented, "The function is not implemented"},
    {vdiskDetected, "A VDISK device is detected"},
    {a20Error, "An A20 error occurred"},
    {generalError, "A general driver error occurred"},
    {unrecoverable, "An unrecoverable driver error occurred"},
    {hmaMissing, "The HMA does not exist"},
    {hmaInUse, "The HMA is already in use"},
    {belowHmaMin, "DX is less than the /HMAMIN= parameter"},
    {hmaNotAllocated, "The HMA is not allocated"},
    {a20StillEnabled, "The A20 line is still enabled"},
    {noMemory, "All extended memory is allocated"},
    {noHandles, "All available extended memory handles are in use"},
    {badHandle, "The handle is invalid"},
    {badSourceHandle, "The SourceHandle is invalid"},
    {badSourceOffset, "The SourceOffset is invalid"},
    {badDestHandle, "The DestHandle is invalid"},
    {badDestOffset, "The DestOffset is invalid"},
    {badLength, "The Length is invalid"},
    {badOverlap, "The move has an invalid overlap"},
    {parityError, "A parity error occurred"},
    {notLocked, "The block is not locked"},
    {locked, "The block is locked"},
    {lockOverflow, "The block's lock count overflowed"},
    {lockFailed, "The lock failed"},
    {shortGrant, "The driver granted a smaller block than was asked"},
};
// What names a code that is none of these.
inline constexpr const char* unknownName = "The error code is not one of XMS 3.0";

}

#endif
