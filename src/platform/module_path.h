// The library's own module: its handle, kept from load time, and its file
// path, which self-registration writes into the registry.
#pragma once

#include <cstdint>
#include <string>

namespace mediainspect {

// The longest module path taken, in characters.
inline constexpr uint32_t kModulePathMax = 260;

// Keeps the module handle the system passes at load time (Windows: the
// HINSTANCE of DllMain; elsewhere unused and may be null).
void setModuleHandle(void* handle);
[[nodiscard]] void* moduleHandle();

// The absolute path of the file this code was loaded from, UTF-8.  0 or a
// system error code (Windows: GetLastError's; elsewhere 2 when the
// dynamic loader does not know the file).
int32_t modulePath(std::string& out);

}  // namespace mediainspect
