// The part of the registry seam that is the same on every system.
#include "platform/registry.h"

namespace mediainspect {

namespace {

int32_t deleteTreeAt(const std::string& key, int depth) {
    if (depth > kRegistryMaxDepth) {
        return kRegistryInvalidParameter;
    }
    std::string child;
    // Deleting a subkey shifts the others down, so the first one is asked
    // for each time until none is left.
    for (;;) {
        const int32_t found = registrySubkeyAt(key, 0, child);
        if (found == kRegistryNoMoreItems) {
            break;
        }
        if (found == kRegistryFileNotFound || found == kRegistryPathNotFound) {
            return depth == 0 ? kRegistryOk : found;  // already gone
        }
        if (found != kRegistryOk) {
            return found;
        }
        std::string childKey = key;
        childKey.append(1, '\\').append(child);
        const int32_t removed = deleteTreeAt(childKey, depth + 1);
        if (removed != kRegistryOk) {
            return removed;
        }
    }
    const int32_t deleted = registryDeleteKey(key);
    if (deleted == kRegistryFileNotFound || deleted == kRegistryPathNotFound) {
        return kRegistryOk;
    }
    return deleted;
}

}  // namespace

int32_t registryDeleteTree(std::string_view key) {
    if (key.empty()) {
        return kRegistryInvalidParameter;
    }
    return deleteTreeAt(std::string(key), 0);
}

}  // namespace mediainspect
