#pragma once
// Runs work on the GTK thread from any thread.
#include <functional>

namespace shell::gtk {

void run_on_main(std::function<void()> work);

}  // namespace shell::gtk
