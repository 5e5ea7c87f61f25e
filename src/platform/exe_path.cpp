/*
 * Finds the running executable's path by reading the /proc/self/exe link, giving the OS error text
 * on failure.
 */
#include "platform/exe_path.hpp"

#include "platform/os_error.hpp"

namespace platform {

result<std::filesystem::path> current_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec));
  return path;
}

}  // namespace platform
