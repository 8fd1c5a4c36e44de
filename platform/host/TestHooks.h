#ifndef XMSKIT_HOST_TESTHOOKS_H
#define XMSKIT_HOST_TESTHOOKS_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "FarPointer.h"
#include "Registers.h"
#include "Settings.h"

// Levers for tests on the emulated PC. Every lever but the heap count belongs
// to the current machine: resetMachine clears them all.
namespace host {

// A fresh machine from these settings (defaults when none are given).
void resetMachine(const Settings& settings = Settings());

// The driver refuses a function with an error code in BL (AX = 0, the other
// registers left as the caller loaded them): on every call when times is 0,
// else on the next `times` calls.
void refuseXmsFunction(uint8_t function, uint8_t error, unsigned times = 0);
void clearXmsRefusals();

// Calls of the driver's control function, by function number (AH), refused
// ones included: the calls that programs made, not those that a fault makes
// of the driver.
unsigned long xmsCalls(uint8_t function);
unsigned long xmsCallsTotal();
void resetXmsCallCounts();

// Scripted handlers in place of the machine's multiplex interrupt and of
// every far call; an empty function gives the machine's own back.
void setMultiplexHandler(std::function<void(Registers&)> handler);
void setFarCallHandler(std::function<void(Registers&)> handler);
// The machine's own XMS driver, as a far call without a handler reaches it
// (counted, refused as asked above, and with the faults of fault=): for a
// handler that changes a call on its way there, or the answer.
void callXmsDriver(Registers& regs);
// The address that the last far call went to.
FarPointer lastFarCallEntry();

// platform::heapAllocate gives null for the next n allocations, or for every
// allocation of at least `bytes` (0: no size fails).
void failNextHeapAllocations(unsigned n);
void failHeapAllocationsOfAtLeast(size_t bytes);
// Blocks from heapAllocate not yet released, over all machines.
size_t heapLiveBlocks();

// Standard input of the process becomes these bytes, then its end: keys and
// consoleIn read them in order, one byte a key, as from a file. Until the next
// call or the end of the process. False when no temporary file could be had
// (standard input is then as it was).
bool setStandardInput(const std::string& bytes);

// Bytes through the address space as the driver sees them (linear address,
// gate ignored), e.g. a move record at DS:SI; false when the range does not
// resolve.
bool readLinear(uint32_t linear, void* out, uint32_t count);
bool writeLinear(uint32_t linear, const void* in, uint32_t count);

}

#endif
