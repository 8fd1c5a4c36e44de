#ifndef XMSKIT_PLATFORM_HEAP_H
#define XMSKIT_PLATFORM_HEAP_H

#include <stddef.h>

namespace platform {

// The program's free store. Exhaustion is a null result, never an exception:
// the library has fallbacks for it.
void* heapAllocate(size_t bytes);
void heapRelease(void* block);

}

#endif
