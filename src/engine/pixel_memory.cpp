#include "engine/pixel_memory.hpp"

#include <sys/mman.h>

namespace engine::detail {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

}  // namespace

void* allocate_pixel_memory(std::size_t bytes) {
  if (bytes < HUGE_PAGE) return ::operator new(bytes);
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
  if (bytes < HUGE_PAGE) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, mapped_size(bytes));
}

}  // namespace engine::detail
