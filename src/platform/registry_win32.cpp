// The registry seam over the system registry, under HKEY_CLASSES_ROOT.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/registry.h"

namespace mediainspect {

namespace {

// Gives access in UTF-8 to keys and string values under HKEY_CLASSES_ROOT through the
// wide-character registry calls. Text passes through toWide on the way in and toUtf8 on the way
// out, and text that cannot be converted yields kRegistryInvalidParameter. Other failures are the
// system's own status codes, cast to int32_t. No handle outlives a call: whatever is opened or
// created sits in a local Key, so every return path closes it.
bool toWide(std::string_view text, std::wstring& out) {
    out.clear();
    if (text.empty()) {
        return true;
    }
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const int count = static_cast<int>(text.size());
    // The first call only measures. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here instead
    // of being replaced, so a damaged name cannot reach a different key. The explicit count leaves
    // the terminator out: "abc" gives 3.
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), count, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    out.resize(static_cast<size_t>(needed));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), count, out.data(),
                               needed) == needed;
}

bool toUtf8(const wchar_t* text, size_t length, std::string& out) {
    out.clear();
    if (length == 0) {
        return true;
    }
    if (length > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const int count = static_cast<int>(length);
    // With flags 0, an unpaired surrogate becomes U+FFFD instead of failing the conversion, unlike
    // the strict check in toWide.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return false;
    }
    out.resize(static_cast<size_t>(needed));
    return WideCharToMultiByte(CP_UTF8, 0, text, count, out.data(), needed, nullptr, nullptr) ==
           needed;
}

// An open key, closed with the object.
class Key {
public:
    Key() = default;
    ~Key() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Overwrites the handle without closing it, so pass it to an open or create call only while
    // the object is still empty.
    HKEY* out() { return &key_; }
    [[nodiscard]] HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// An empty key opens the root itself, so values and subkeys can be read there.
int32_t openKey(std::string_view key, REGSAM access, Key& out) {
    std::wstring wide;
    if (!toWide(key, wide)) {
        return kRegistryInvalidParameter;
    }
    return static_cast<int32_t>(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, access, out.out()));
}

}  // namespace

std::string registryRoot() {
    return {};
}

int32_t registryCreateKey(std::string_view key) {
    std::wstring wide;
    // An empty path would name the root itself, hence the refusal.
    if (key.empty() || !toWide(key, wide)) {
        return kRegistryInvalidParameter;
    }
    Key created;
    // Missing parent keys are created too, and an existing key counts as success.
    return static_cast<int32_t>(RegCreateKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, nullptr,
                                                REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                                created.out(), nullptr));
}

int32_t registrySetString(std::string_view key, std::string_view name, std::string_view value) {
    Key opened;
    const int32_t result = openKey(key, KEY_SET_VALUE, opened);
    if (result != kRegistryOk) {
        return result;
    }
    std::wstring wideName;
    std::wstring wideValue;
    if (!toWide(name, wideName) || !toWide(value, wideValue)) {
        return kRegistryInvalidParameter;
    }
    // The stored size counts the terminating NUL.
    const size_t bytes = (wideValue.size() + 1) * sizeof(wchar_t);
    // The call takes a DWORD size, so a larger one is refused rather than cut by the cast. "abc"
    // takes (3 + 1) * 2 = 8 bytes.
    if (bytes > static_cast<size_t>(ULONG_MAX)) {
        return kRegistryInvalidParameter;
    }
    // A null name addresses the key's default value.
    return static_cast<int32_t>(RegSetValueExW(
        opened.get(), name.empty() ? nullptr : wideName.c_str(), 0, REG_SZ,
        reinterpret_cast<const BYTE*>(wideValue.c_str()), static_cast<DWORD>(bytes)));
}

int32_t registryGetString(std::string_view key, std::string_view name, std::string& value) {
    value.clear();
    Key opened;
    const int32_t result = openKey(key, KEY_QUERY_VALUE, opened);
    if (result != kRegistryOk) {
        return result;
    }
    std::wstring wideName;
    if (!toWide(name, wideName)) {
        return kRegistryInvalidParameter;
    }
    const wchar_t* valueName = name.empty() ? nullptr : wideName.c_str();
    DWORD type = 0;
    DWORD bytes = 0;
    LONG status = RegQueryValueExW(opened.get(), valueName, nullptr, &type, nullptr, &bytes);
    if (status != ERROR_SUCCESS) {
        return static_cast<int32_t>(status);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return kRegistryInvalidParameter;
    }
    // One extra character leaves room when the byte count is odd. For 8 stored bytes the buffer
    // has 5 characters and 10 bytes are offered. A value that grows beyond that between the two
    // queries returns an error status.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(opened.get(), valueName, nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &bytes);
    if (status != ERROR_SUCCESS) {
        return static_cast<int32_t>(status);
    }
    // The stored text may or may not carry its terminator.
    size_t length = std::min<size_t>(bytes / sizeof(wchar_t), text.size());
    // "abc" stored with its NUL gives length 4, trimmed to 3.
    while (length > 0 && text[length - 1] == L'\0') {
        --length;
    }
    return toUtf8(text.c_str(), length, value) ? kRegistryOk : kRegistryInvalidParameter;
}

// Callers count index up from 0 until a status other than kRegistryOk; adding or deleting subkeys
// meanwhile can shift the indexes.
int32_t registrySubkeyAt(std::string_view key, uint32_t index, std::string& name) {
    name.clear();
    Key opened;
    const int32_t result = openKey(key, MAXIMUM_ALLOWED, opened);
    if (result != kRegistryOk) {
        return result;
    }
    wchar_t buffer[kRegistryMaxNameLength];
    // Counts characters including the terminator on input, but excludes it on return, so it can go
    // straight to toUtf8.
    DWORD length = kRegistryMaxNameLength;
    const LONG status =
        RegEnumKeyExW(opened.get(), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        return static_cast<int32_t>(status);
    }
    return toUtf8(buffer, length, name) ? kRegistryOk : kRegistryInvalidParameter;
}

int32_t registryDeleteKey(std::string_view key) {
    std::wstring wide;
    if (key.empty() || !toWide(key, wide)) {
        return kRegistryInvalidParameter;
    }
    // RegDeleteKeyW refuses a key that still has subkeys, so delete the children first.
    return static_cast<int32_t>(RegDeleteKeyW(HKEY_CLASSES_ROOT, wide.c_str()));
}

}  // namespace mediainspect
