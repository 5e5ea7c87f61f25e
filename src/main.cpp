// Program entry: start-up with the GTK shell.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/context.hpp"
#include "platform/process.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell_context.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
  // The only switch: WebDriver control for the end-to-end tests.
  shell::gtk::run_options options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

  int code = startup::start_up(&app::context_builder, [&](shell::builder b, app::app_context context) {
    return shell::gtk::run(std::move(b), make_shell_context(std::move(context)), options);
  });
  // Workers may still be inside a job; the window is closed, so the process ends here without
  // waiting for them, and a running upscaler ends with it.
  platform::kill_running_children();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
