#pragma once
// Starting a task command on the runtime so that the call is always answered: a task that throws
// is rejected with a short internal-error text, and so is one that ends without answering.
#include <exception>
#include <string>

#include "commands/task_commands.hpp"

namespace commands {

using task_fn = task (*)(shell::invoke_call, app_ptr);

// Takes the call over and returns at once; never throws.
void spawn_command_task(task_fn fn, shell::invoke_call& call, const app_ptr& app) noexcept;

// "Internal error: <what>", or "Internal error" for an exception of unknown type.
std::string internal_error_text(std::exception_ptr error);

}  // namespace commands
