#pragma once

// The apartment rules that the automation layer relies on, in place of the COM
// run time: a thread enters and leaves an apartment, entries balance, and an
// automation server may be started only on a thread that is inside one.
namespace Platform {

using HRESULT = long;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// The failure codes keep COM's values, so they read as negative numbers.
inline constexpr HRESULT E_INVALIDARG = static_cast<int>(0x80070057u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<int>(0x80010106u);

inline constexpr unsigned long COINIT_MULTITHREADED = 0x0;
inline constexpr unsigned long COINIT_APARTMENTTHREADED = 0x2;

// Enters an apartment on the calling thread. The first entry gives S_OK, a
// further entry of the same kind S_FALSE; both must be balanced by
// CoUninitialize. An entry of the other kind on a thread that is already
// inside fails with RPC_E_CHANGED_MODE and must not be balanced; a non-null
// reserved pointer or an unknown flag fails with E_INVALIDARG.
HRESULT CoInitializeEx(void *reserved, unsigned long coInit);
// Leaves one entry of the calling thread; the last one leaves the apartment.
// Without an entry it does nothing.
void CoUninitialize();
// The calling thread's last system error (errno here).
unsigned long GetLastError();
// Whether the calling thread is inside an apartment.
bool isInApartment();

} // namespace Platform
