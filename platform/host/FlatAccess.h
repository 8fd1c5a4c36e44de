#ifndef XMSKIT_PLATFORM_HOST_FLATACCESS_H
#define XMSKIT_PLATFORM_HOST_FLATACCESS_H

#include "../LinearAddress.h"

// One value through the emulated PC's flat segment (platform/host/memory/
// FlatSegment.h), which checks the access as the real machine's processor
// would.
namespace platform {

void flatLoadBytes(LinearAddress at, void* value, unsigned count);
void flatStoreBytes(LinearAddress at, const void* value, unsigned count);

template <typename T>
inline T flatLoad(LinearAddress at) {
    T value;
    flatLoadBytes(at, &value, sizeof value);
    return value;
}

template <typename T>
inline void flatStore(LinearAddress at, T value) {
    flatStoreBytes(at, &value, sizeof value);
}

}

#endif
