#pragma once
// Child processes without a shell: run one to its end with both output streams captured, or start
// one and leave it running.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

struct process_output {
  bool exited = false;     // false: ended by a signal
  int exit_code = -1;      // when exited
  int signal = 0;          // when not exited
  std::string standard_output;
  std::string standard_error;
};

// Runs `program` with `args` (argv[1..]), standard input from /dev/null, standard output and
// standard error read together to their end, and waits for it without a time-out.
// Error: the OS error text of a failed start, read or wait; a NUL in `program` or an argument is
// "Invalid argument (os error 22)".
result<process_output> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args);

// Ends every child of run_captured that is still running, and from then on refuses to start one
// (the error "Operation canceled (os error 125)"). Called once, when the application ends.
void kill_running_children();

// Starts `program` (looked up on PATH) with `args`, streams inherited, and does not wait; the
// child is reaped when it ends so no zombie is left. Error: the OS error text of a failed start
// (a NUL as for run_captured).
result<> spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
