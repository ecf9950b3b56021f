// Stands in for the platform layer's apartment until that layer is in the tree.
#include "platform/com.h"

#include <cerrno>

namespace Platform {

namespace {
thread_local int depth = 0;
}

HRESULT CoInitializeEx(void *, unsigned long) {
    return depth++ > 0 ? S_FALSE : S_OK;
}

void CoUninitialize() {
    if (depth > 0)
        --depth;
}

unsigned long GetLastError() {
    return static_cast<unsigned long>(errno);
}

bool isInApartment() {
    return depth > 0;
}

} // namespace Platform
