#pragma once

#include <cstddef>
#include <new>

namespace orvix::kernels {

// Elements on 64-byte boundaries, so that a vector's first element starts a cache line and 512-bit loads of it are
// aligned: the kernels' panels, and buffers whose rounding must not depend on where they lie.
template <typename T>
struct AlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t alignment{64};
    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), alignment)); }
    void deallocate(T* pointer, std::size_t) noexcept { ::operator delete(pointer, alignment); }
    template <typename U>
    bool operator==(const AlignedAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace orvix::kernels
