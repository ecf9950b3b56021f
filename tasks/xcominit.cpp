#include "tasks/xcominit.h"

#include "frame/xlog.h"
#include "platform/com.h"

XComInit::XComInit() {
    init();
}

XComInit::~XComInit() {
    fini();
}

int XComInit::init() {
    const Platform::HRESULT hr = Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED);
    // The error code is read only after the items before it are written.
    if (hr != Platform::S_OK && hr != Platform::S_FALSE)
        xInfo() << "CoInitializeEx Could not initialize."
                << " ret=" << hr << " err=" << Platform::GetLastError();
    else
        xInfo() << "com init ok."
                << " ret=" << hr << " err=" << Platform::GetLastError();
    return 0;
}

int XComInit::fini() {
    // Always left, whatever entering found.
    Platform::CoUninitialize();
    xInfo() << "com fini ok."
            << " err=" << Platform::GetLastError();
    return 0;
}
