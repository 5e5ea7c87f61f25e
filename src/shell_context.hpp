#pragma once
// The application context as the shell sees it.
#include <memory>

#include "app/context.hpp"
#include "shell/context_source.hpp"

std::unique_ptr<shell::context_source> make_shell_context(app::app_context context);
