// Byte vectors whose growth leaves the new bytes as they are instead of
// clearing them: for work buffers that are always written before they are
// read (a resize followed by a copy into the whole new size).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace mediainspect {

template <typename T>
class DefaultInitAllocator : public std::allocator<T> {
public:
    using std::allocator<T>::allocator;

    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    // Value-initialisation (what resize asks for) becomes
    // default-initialisation: nothing for plain bytes.
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this),
                                                            p, std::forward<Args>(args)...);
    }
};

using UninitializedBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

}  // namespace mediainspect
