#pragma once

// The apartment rules that the automation layer relies on, in place of the COM
// run time: a thread enters and leaves an apartment, entries balance, and an
// automation server may be started only on a thread that is inside one.
namespace Platform {

using HRESULT = long;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr unsigned long COINIT_MULTITHREADED = 0x0;

HRESULT CoInitializeEx(void *reserved, unsigned long coInit);
void CoUninitialize();
// The calling thread's last system error (errno here).
unsigned long GetLastError();
// Whether the calling thread is inside an apartment.
bool isInApartment();

} // namespace Platform
