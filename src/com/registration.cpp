#include "com/registration.h"

#include <cstdio>

#include "platform/module_path.h"
#include "platform/registry.h"

namespace mediainspect {

std::string guidRegistryString(REFGUID guid) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string classKeyPath(REFCLSID classId) {
    return "CLSID\\" + guidRegistryString(classId);
}

HRESULT writeClassKeys(const ClassEntry& entry, std::string_view libraryPath) {
    const std::string classKey = classKeyPath(*entry.classId);
    const std::string serverKey = classKey + '\\' + kInprocServerKey;
    int32_t code = registryCreateKey(classKey);
    if (code == kRegistryOk) {
        code = registrySetString(classKey, "", entry.displayName);
    }
    if (code == kRegistryOk) {
        code = registryCreateKey(serverKey);
    }
    if (code == kRegistryOk) {
        code = registrySetString(serverKey, "", libraryPath);
    }
    if (code == kRegistryOk) {
        code = registrySetString(serverKey, kThreadingModelValue, entry.threadingModel);
    }
    return hresultFromSystemError(code);
}

HRESULT removeClassKeys(const ClassEntry& entry) {
    if (entry.classId == nullptr) {
        return E_FAIL;
    }
    const std::string classKey = classKeyPath(*entry.classId);
    if (classKey.empty()) {
        return E_FAIL;
    }
    return hresultFromSystemError(registryDeleteTree(classKey));
}

HRESULT registerServer(bool registering) {
    std::string path;
    const int32_t pathCode = modulePath(path);
    if (pathCode != 0) {
        return hresultFromSystemError(pathCode);
    }
    HRESULT result = S_OK;
    if (registering) {
        for (const ClassEntry& entry : classTable()) {
            result = writeClassKeys(entry, path);
            if (FAILED(result)) {
                return result;
            }
        }
    }
    // DirectShow filters would be registered with the filter mapper here;
    // no class of this server carries filter data, so COM is not even
    // started for it.
    if (!registering) {
        for (const ClassEntry& entry : classTable()) {
            result = removeClassKeys(entry);
            if (FAILED(result)) {
                return result;
            }
        }
    }
    return result;
}

}  // namespace mediainspect
