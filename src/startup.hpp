#pragma once
// Start-up: the shell builder with its three plugins and the dispatcher, the application context
// built on a thread of its own with an 8 MiB stack, then the run. Each failure ends the process
// with exit code 101.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "platform/result.hpp"
#include "shell/shell.hpp"

namespace startup {

inline constexpr std::size_t CONTEXT_STACK_SIZE = 8'388'608;
inline constexpr int FATAL_EXIT_CODE = 101;
inline constexpr const char* CONTEXT_THREAD_NAME = "app-context";

struct thread_outcome {
  bool started = false;
  std::string start_error;  // the OS text when the thread could not start
  bool body_failed = false;
  std::string failure;  // what the body threw
};

// Runs `body` on a new thread named `name` with exactly `stack_size` bytes of stack and waits for it.
thread_outcome run_on_thread(const char* name, std::size_t stack_size, std::function<void()> body);

using context_fn = std::function<void(app::app_context&)>;
using run_fn = std::function<result<>(shell::builder, app::app_context)>;

// The whole start-up; returns 0 after a successful run and exits with 101 on a failure.
int start_up(const context_fn& build_context, const run_fn& run, std::size_t stack_size = CONTEXT_STACK_SIZE);

}  // namespace startup
