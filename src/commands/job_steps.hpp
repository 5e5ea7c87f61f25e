#pragma once
// Steps that the single-file and the batch job share: creating an output folder, the check before
// each file (cancel, or a sleeping wait while paused), and counting one file's result.
#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "engine/upscale_run.hpp"
#include "platform/result.hpp"

namespace commands {

// Creates the folder and every missing parent; an existing folder and the empty path succeed.
// Error: the OS error text alone ("File exists (os error 17)" when the path names a file).
result<> create_dir_all(const std::filesystem::path& path);

// False: the job stops before the entry (cancelled, also when seen after a wake in a pause).
// While paused it sleeps 100 ms on the runtime's timer, giving the worker back.
asio::awaitable<bool> continue_before_next_file();

struct job_counts {
  std::int32_t success = 0;
  std::int32_t failed = 0;
};

// Counts the outcome of one file and writes its success or failure line.
void account_result(const result<std::filesystem::path>& outcome, const std::string& display_name,
                    job_counts& counts);

// Clears IS_PROCESSING when the job leaves by any way (also a thrown exception). clear() does it
// at the planned point, before the completion event, and only once.
class processing_flag_guard {
 public:
  processing_flag_guard() = default;
  ~processing_flag_guard() { clear(); }
  void clear();
  processing_flag_guard(const processing_flag_guard&) = delete;
  processing_flag_guard& operator=(const processing_flag_guard&) = delete;

 private:
  bool m_armed = true;
};

}  // namespace commands
