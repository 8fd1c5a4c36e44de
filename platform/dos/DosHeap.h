#ifndef XMSKIT_PLATFORM_DOS_DOSHEAP_H
#define XMSKIT_PLATFORM_DOS_DOSHEAP_H

#include <stddef.h>

namespace dos {

// Hands the bytes from start to end to the free store; the start-up code
// calls it once, before any constructor runs.
void heapSetUp(void* start, void* end);

}

#endif
