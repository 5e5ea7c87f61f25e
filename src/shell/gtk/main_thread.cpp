/*
 * Wraps the callable in a one-shot GLib idle source on the default main context, so it runs later
 * on the thread that iterates that loop.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

namespace shell::gtk {

void run_on_main(std::function<void()> work) {
  // The heap copy outlives this call and is deleted by the destroy notify once GLib removes the
  // source.
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(data);
        (*fn)();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace shell::gtk
