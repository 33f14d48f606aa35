// The registry seam: keys and string values under the root of classes.
// Windows uses the system registry (HKEY_CLASSES_ROOT).  Elsewhere a
// file-backed tree of our own stands in for it: a directory per key under
// the root (registryRoot()), the default value of a key in the file "@",
// a named value in the file of its name, the UTF-8 text as the file's
// contents.  Key paths are relative to the root, with '\' between names.
// Names and values are UTF-8.  Results are system error codes: 0 for
// success, otherwise a code whose HRESULT is 0x80070000 | code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mediainspect {

inline constexpr int32_t kRegistryOk = 0;
inline constexpr int32_t kRegistryFileNotFound = 2;
inline constexpr int32_t kRegistryPathNotFound = 3;
inline constexpr int32_t kRegistryAccessDenied = 5;
inline constexpr int32_t kRegistryInvalidParameter = 87;
inline constexpr int32_t kRegistryNoMoreItems = 259;

// The longest subkey name read while enumerating, as the system's own
// enumeration buffer holds it.
inline constexpr size_t kRegistryMaxNameLength = 260;

// Creates the key and every missing parent; success when it exists.
int32_t registryCreateKey(std::string_view key);
// Sets the string value `name` (empty: the default value) of an existing
// key.
int32_t registrySetString(std::string_view key, std::string_view name, std::string_view value);
// Reads a string value; kRegistryFileNotFound when the key or value is
// missing.
int32_t registryGetString(std::string_view key, std::string_view name, std::string& value);
// The name of the subkey at `index` (0 first); kRegistryNoMoreItems past
// the last one, kRegistryFileNotFound when the key cannot be opened.
int32_t registrySubkeyAt(std::string_view key, uint32_t index, std::string& name);
// Deletes a key that has no subkeys, with its values.
int32_t registryDeleteKey(std::string_view key);

// Deletes a key with all its subkeys, depth first.  A key that does not
// exist counts as removed; an empty key name is refused
// (kRegistryInvalidParameter); trees deeper than kRegistryMaxDepth are
// refused rather than followed.
inline constexpr int kRegistryMaxDepth = 32;
int32_t registryDeleteTree(std::string_view key);

// The directory of the file-backed tree: $MEDIAINSPECT_REGISTRY_ROOT when
// set and not empty, else $XDG_CONFIG_HOME/mediainspect/registry (when
// XDG_CONFIG_HOME is an absolute path), else
// $HOME/.config/mediainspect/registry; empty when none of these is known.
// Windows: empty (the system registry is used).
std::string registryRoot();

}  // namespace mediainspect
