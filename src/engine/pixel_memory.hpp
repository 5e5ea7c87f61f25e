#pragma once
// Memory for whole images and their encoded bytes. A block of 2 MiB or more gets a mapping of its
// own with huge pages asked for: on a virtual machine the first touch of fresh 4 KiB pages costs
// more than decoding into them. New elements are not zero-filled, since such a buffer is written in
// full before it is read.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace engine {
namespace detail {
// Throws std::bad_alloc when the memory cannot be had.
void* allocate_pixel_memory(std::size_t bytes);
void release_pixel_memory(void* block, std::size_t bytes) noexcept;
}  // namespace detail

template <typename T>
struct pixel_allocator {
  using value_type = T;

  pixel_allocator() noexcept = default;
  template <typename U>
  pixel_allocator(const pixel_allocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::allocate_pixel_memory(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept { detail::release_pixel_memory(block, count * sizeof(T)); }

  // resize() without a value default-initialises: no pass over memory that is overwritten next.
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const pixel_allocator&, const pixel_allocator&) noexcept { return true; }
};

using pixel_bytes = std::vector<std::uint8_t, pixel_allocator<std::uint8_t>>;

}  // namespace engine
