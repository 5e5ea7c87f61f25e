// The listing task commands: get_file_info, scan_folders_recursive and open_folder. Each reads its
// argument first, does its file-system work synchronously inside the task and answers once.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "commands/inline_commands.hpp"
#include "commands/listings.hpp"
#include "commands/task_commands.hpp"
#include "platform/process.hpp"

namespace commands {

namespace fs = std::filesystem;

namespace detail {
namespace {

// The program that shows a folder in the desktop's file manager.
constexpr const char* FILE_MANAGER = "xdg-open";

}  // namespace
}  // namespace detail

task get_file_info(shell::invoke_call call, app_ptr /*app*/) {
  try {
    auto paths = read_text_list_arg(call, "paths");
    if (!paths) {
      call.reject(std::move(paths.error()));
      co_return;
    }
    std::vector<FileInfo> files;
    for (const std::string& text : *paths) {
      fs::path p(text);
      if (is_directory(text)) {
        auto listed = list_folder_images(p);
        files.insert(files.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
      } else if (is_supported_image(p)) {
        // Named directly: the text is recorded exactly as the page sent it.
        files.push_back(build_file_info(p, text));
      }
    }
    sort_by_name(files);
    call.resolve_json(serialize_file_infos(files));
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

task scan_folders_recursive(shell::invoke_call call, app_ptr /*app*/) {
  try {
    auto parent = read_text_arg(call, "parentPath");
    if (!parent) {
      call.reject(std::move(parent.error()));
      co_return;
    }
    fs::path root(*parent);
    if (!is_directory(*parent)) {
      call.reject("Invalid parent folder");
      co_return;
    }
    std::vector<FolderInfo> folders;
    collect_image_folders(root, root, folders);
    sort_by_relative_path(folders);
    call.resolve_json(serialize_folder_infos(folders));
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

task open_folder(shell::invoke_call call, app_ptr /*app*/) {
  try {
    auto path = read_text_arg(call, "path");
    if (!path) {
      call.reject(std::move(path.error()));
      co_return;
    }
    // The text goes to the file manager untouched and unchecked; what it does with it is its own affair.
    auto started = platform::spawn_detached(detail::FILE_MANAGER, {*path});
    if (!started) {
      call.reject(std::move(started.error()));
      co_return;
    }
    call.resolve_null();
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

}  // namespace commands
