/*
 * Puts up GTK native file choosers for the dialog plugin. Each request is handed to run_on_main,
 * and show_chooser builds the chooser there with its filters and a home-folder start. show_chooser
 * keeps the answer callback on the heap until the single "response" signal, which calls it and
 * then frees both the callback and the chooser. pick_files and pick_folder differ only in the
 * chooser action, multi-selection and how many files they read out. Each chosen file becomes a
 * dialog_entry with a local path or, failing that, a URI.
 */
#include "shell/gtk/gtk_dialog.hpp"

#include <gtk/gtk.h>

#include <cctype>

#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {
namespace detail {

// GTK patterns are case-sensitive; "*.[pP][nN][gG]" also shows photo.PNG.
std::string any_case_pattern(const std::string& extension) {
  // For example, "png" becomes "*.[pP][nN][gG]" and "mp4" becomes "*.[mM][pP]4". Letters get a
  // bracketed lower/upper pair, and other characters are copied.
  std::string pattern = "*.";
  for (char c : extension) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// A file with a local path gets only path; otherwise only url is set. When GIO gives neither, the
// entry stays empty.
dialog_entry entry_of(GFile* file) {
  dialog_entry entry;
  if (char* path = g_file_get_path(file)) {
    entry.path = std::filesystem::path(path);
    g_free(path);
  } else if (char* uri = g_file_get_uri(file)) {
    entry.url = uri;
    g_free(uri);
  }
  return entry;
}

using answer_fn = std::function<void(GtkFileChooser*, bool accepted)>;

void show_chooser(GtkFileChooserAction action, bool multiple, const dialog_request& request, answer_fn on_answer) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
  auto* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  // Without a starting folder a folder pick opens in "Recent", where nothing can be selected.
  gtk_file_chooser_set_current_folder(fc, g_get_home_dir());
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  // The callback lives on the heap because the signal outlives this call. The response handler
  // runs it while the chooser still exists, so it can read the selection, and then deletes it and
  // drops the chooser's only reference.
  auto* heap = new answer_fn(std::move(on_answer));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* fn = static_cast<answer_fn*>(data);
                     (*fn)(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
                     delete fn;
                     g_object_unref(dialog);
                   }),
                   heap);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace detail

void gtk_dialog_plugin::pick_files(dialog_request request,
                                   std::function<void(std::optional<std::vector<dialog_entry>>)> on_chosen) {
  // The request and callback are moved into the queued closure, so the caller's call returns
  // before any dialog is shown.
  run_on_main([request = std::move(request), on_chosen = std::move(on_chosen)]() mutable {
    detail::show_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, true, request,
                         [on_chosen = std::move(on_chosen)](GtkFileChooser* fc, bool accepted) {
                           // Any response other than accept, including cancel or closing the
                           // dialog, gives nullopt. An accept with no files gives an empty vector.
                           if (!accepted) return on_chosen(std::nullopt);
                           std::vector<dialog_entry> entries;
                           GSList* files = gtk_file_chooser_get_files(fc);
                           for (GSList* it = files; it; it = it->next) {
                             entries.push_back(detail::entry_of(G_FILE(it->data)));
                           }
                           // gtk_file_chooser_get_files returns one owned reference per file; each
                           // is released here after its entry has been copied out.
                           g_slist_free_full(files, g_object_unref);
                           on_chosen(std::move(entries));
                         });
  });
}

void gtk_dialog_plugin::pick_folder(dialog_request request, std::function<void(std::optional<dialog_entry>)> on_chosen) {
  run_on_main([request = std::move(request), on_chosen = std::move(on_chosen)]() mutable {
    detail::show_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, request,
                         [on_chosen = std::move(on_chosen)](GtkFileChooser* fc, bool accepted) {
                           // An accept that still yields no file is reported like a cancel.
                           GFile* file = accepted ? gtk_file_chooser_get_file(fc) : nullptr;
                           if (!file) return on_chosen(std::nullopt);
                           dialog_entry entry = detail::entry_of(file);
                           g_object_unref(file);
                           on_chosen(std::move(entry));
                         });
  });
}

}  // namespace shell::gtk
