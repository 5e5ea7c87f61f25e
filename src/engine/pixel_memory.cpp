#include "engine/pixel_memory.hpp"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define VZ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VZ_UNDER_ASAN 1
#endif
#endif

namespace engine::detail {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
#ifdef VZ_UNDER_ASAN
// The sanitizer guards only blocks of its own allocator, so there every block comes from it.
constexpr std::size_t OWN_MAPPING_FROM = std::numeric_limits<std::size_t>::max();
#else
constexpr std::size_t OWN_MAPPING_FROM = HUGE_PAGE;
#endif

std::size_t mapped_size(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

}  // namespace

void* allocate_pixel_memory(std::size_t bytes) {
  if (bytes < OWN_MAPPING_FROM) return ::operator new(bytes);
  if (bytes > std::numeric_limits<std::size_t>::max() - HUGE_PAGE) throw std::bad_alloc();
  const std::size_t size = mapped_size(bytes);
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  // Only advice: where huge pages are off the mapping simply stays in small pages.
  ::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void release_pixel_memory(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < OWN_MAPPING_FROM) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, mapped_size(bytes));
}

}  // namespace engine::detail
