/*
 * Holds the steps the jobs share: folder creation by mkdir with recursion on missing parents, a
 * pause and cancel check that polls the shared state, and result counting with its log line.
 */
#include "commands/job_steps.hpp"

#include <cerrno>
#include <chrono>
#include <sys/stat.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "commands/job_state.hpp"
#include "commands/log_lines.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"

namespace commands {

namespace detail {

bool is_existing_dir(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

int make_dir(const std::filesystem::path& path) {
  // errno is read right after mkdir, before any other call can overwrite it.
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  return errno;
}

}  // namespace detail

result<> create_dir_all(const std::filesystem::path& path) {
  // The system reads a path only up to a NUL: a text holding one names no entry at all, not the
  // (perhaps existing) folder before it.
  if (platform::has_nul(path.native())) return fail(platform::os_error_text(EINVAL));
  if (path.empty()) return {};
  int error = detail::make_dir(path);
  if (error == 0) return {};
  // Any error other than a missing parent, such as EEXIST, still succeeds when a folder stands at
  // the path now.
  if (error != ENOENT) {
    if (detail::is_existing_dir(path)) return {};
    return fail(platform::os_error_text(error));
  }
  std::filesystem::path parent = path.parent_path();
  // When there is no parent to create, the ENOENT is reported as it is.
  if (parent.empty() || parent == path) return fail(platform::os_error_text(error));
  // E.g. for a/b/c with only a present: mkdir of c fails with ENOENT, a/b is made, then c is tried
  // again.
  if (auto made = create_dir_all(parent); !made) return made;
  error = detail::make_dir(path);
  // A folder made by another creator between the two tries also counts as success.
  if (error == 0 || detail::is_existing_dir(path)) return {};
  return fail(platform::os_error_text(error));
}

asio::awaitable<bool> continue_before_next_file() {
  if (processing_state() == ProcessingState::Cancelled) co_return false;
  if (processing_state() == ProcessingState::Paused) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (processing_state() == ProcessingState::Paused) {
      timer.expires_after(std::chrono::milliseconds(100));
      co_await timer.async_wait(asio::use_awaitable);
      if (processing_state() == ProcessingState::Cancelled) break;
    }
  }
  co_return processing_state() != ProcessingState::Cancelled;
}

void account_result(const result<std::filesystem::path>& outcome, const std::string& display_name,
                    job_counts& counts) {
  if (outcome) {
    ++counts.success;
    write_stdout_line("Successfully upscaled: " + display_name);
  } else {
    ++counts.failed;
    write_stderr_line("Failed to upscale " + display_name + ": " + outcome.error());
  }
}

// m_armed makes the call idempotent, so the destructor's later call does nothing after an explicit
// clear.
void processing_flag_guard::clear() {
  if (!m_armed) return;
  m_armed = false;
  set_processing(false);
}

}  // namespace commands
