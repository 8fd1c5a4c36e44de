#ifndef XMSKIT_PLATFORM_DOS_FLATEND_H
#define XMSKIT_PLATFORM_DOS_FLATEND_H

namespace dos {

// Set by the flat segment once it has raised the limits: terminate runs it
// first, so that the next program meets the normal 64 KB limits however this
// one ended. Null in a program that never asked for flat memory, which then
// links none of it.
extern void (*endFlatMemory)();

}

#endif
