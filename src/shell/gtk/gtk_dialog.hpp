#pragma once
// The dialog plugin over GtkFileChooserNative: the request returns at once, the dialog is shown from
// the GTK thread with no owner window, and the answer is delivered once.
#include "shell/shell.hpp"

namespace shell::gtk {

class gtk_dialog_plugin final : public dialog_plugin {
 public:
  void pick_files(dialog_request request,
                  std::function<void(std::optional<std::vector<dialog_entry>>)> on_chosen) override;
  void pick_folder(dialog_request request, std::function<void(std::optional<dialog_entry>)> on_chosen) override;
};

}  // namespace shell::gtk
