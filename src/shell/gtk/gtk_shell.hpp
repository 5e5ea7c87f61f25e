#pragma once
// The GTK 3 + WebKitGTK 4.1 back end of the shell: one window showing the embedded page, the script
// bridge, the app:// and asset:// schemes, window drag and drop, events, and the task runtime.
#include <memory>

#include "platform/result.hpp"
#include "shell/context_source.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

struct run_options {
  // WebDriver control; also exposes the page's shell client and a test drop request.
  bool automation = false;
};

// Builds the application, runs the window event loop on this thread until the window closes.
result<> run(builder app_builder, std::unique_ptr<context_source> context, run_options options);

}  // namespace shell::gtk
