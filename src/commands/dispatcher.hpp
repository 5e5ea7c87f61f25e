#pragma once
// handle_invoke: matches the sixteen command names, answers the seven inline commands at once and
// starts the nine task commands on the runtime. Never lets an exception escape.
#include <memory>

#include "shell/shell.hpp"

namespace commands {

// False: no command bears the name; the call is left unanswered for the shell to reject.
bool handle_invoke(shell::invoke_call& call, const std::shared_ptr<shell::app_handle>& app) noexcept;

}  // namespace commands
