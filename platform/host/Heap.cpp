#include "Heap.h"

#include <stdio.h>
#include <stdlib.h>

#include <unordered_map>

#include "memory/AddressSpace.h"
#include "Machine.h"
#include "TestHooks.h"

namespace {

// Live blocks and their sizes: a released block's far addresses must stop
// reaching it. Never destroyed, so that releases from the exit code work.
std::unordered_map<void*, size_t>& liveBlocks() {
    static auto* blocks = new std::unordered_map<void*, size_t>();
    return *blocks;
}

}

namespace platform {

void* heapAllocate(size_t bytes) {
    host::Interposers& hooks = host::Machine::instance().interposers();
    if (hooks.failNextAllocations != 0) {
        --hooks.failNextAllocations;
        return nullptr;
    }
    if (hooks.failAllocationsFrom != 0 && bytes >= hooks.failAllocationsFrom) return nullptr;
    void* block = malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) liveBlocks()[block] = bytes;
    return block;
}

void heapRelease(void* block) {
    if (block == nullptr) return;
    auto live = liveBlocks().find(block);
    if (live == liveBlocks().end()) {
        // Not one of ours: freeing it would corrupt the host's heap.
        fprintf(stderr, "emulated PC: heapRelease of %p, which heapAllocate did not give\n", block);
        abort();
    }
    host::Machine::instance().memory().unmapWithin(block, live->second == 0 ? 1 : live->second);
    liveBlocks().erase(live);
    free(block);
}

}

namespace host {

size_t heapLiveBlocks() { return liveBlocks().size(); }

}
