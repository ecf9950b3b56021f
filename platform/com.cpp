/*
 * Keeps each thread's apartment entry count and the model of its first entry; CoInitializeEx and
 * CoUninitialize move the count, and isInApartment reads it.
 */
#include "platform/com.h"

#include <cerrno>

namespace Platform {

namespace {

// Each thread has its own apartment state, as under COM.
struct Apartment {
    int depth = 0;
    unsigned long model = COINIT_MULTITHREADED;
};

thread_local Apartment apartment;

constexpr unsigned long KnownFlags = COINIT_APARTMENTTHREADED;

} // namespace

HRESULT CoInitializeEx(void *reserved, unsigned long coInit) {
    if (reserved != nullptr || (coInit & ~KnownFlags) != 0)
        return E_INVALIDARG;
    const unsigned long model = coInit & COINIT_APARTMENTTHREADED;
    if (apartment.depth > 0) {
        // An entry with the other model leaves depth unchanged, so it must not be balanced by
        // CoUninitialize.
        if (model != apartment.model)
            return RPC_E_CHANGED_MODE;
        ++apartment.depth;
        return S_FALSE;
    }
    apartment.model = model;
    apartment.depth = 1;
    return S_OK;
}

void CoUninitialize() {
    if (apartment.depth > 0)
        --apartment.depth;
}

unsigned long GetLastError() {
    return static_cast<unsigned long>(errno);
}

bool isInApartment() {
    return apartment.depth > 0;
}

} // namespace Platform
