/*
 * Routes an invoke call by command name. A name in the inline table is answered on the calling
 * thread through run_inline, with any exception turned into a rejection; a name in the task table
 * is handed to spawn_command_task together with the app handle; any other name returns false, so
 * the caller can pass the call on. The result is true whenever this code took charge of the call.
 */
#include "commands/dispatcher.hpp"

#include <array>
#include <exception>
#include <string_view>

#include "commands/args.hpp"
#include "commands/inline_commands.hpp"
#include "commands/job_state.hpp"
#include "commands/task_commands.hpp"
#include "commands/task_spawn.hpp"

namespace commands {

namespace detail {

// Both commands read the "path" argument first; `dimensions` picks between the directory test and
// the image size.
void run_path_command(shell::invoke_call& call, bool dimensions) {
  auto path = read_text_arg(call, "path");
  if (!path) {
    call.reject(std::move(path.error()));
    return;
  }
  if (!dimensions) {
    call.resolve_json(is_directory(*path) ? "true" : "false");
    return;
  }
  auto size = get_image_dimensions(*path);
  if (!size) {
    call.reject(std::move(size.error()));
    return;
  }
  call.resolve_json(serialize_image_dimensions(*size));
}

enum class inline_kind { is_directory, get_image_dimensions, pause, resume, cancel, max_file_size, free_version };

struct inline_entry {
  std::string_view name;
  inline_kind kind;
};

// Looked up linearly by exact name; the first entry that matches wins.
constexpr std::array<inline_entry, 7> inline_commands{{
    {"is_directory", inline_kind::is_directory},
    {"get_image_dimensions", inline_kind::get_image_dimensions},
    {"pause_upscaling", inline_kind::pause},
    {"resume_upscaling", inline_kind::resume},
    {"cancel_upscaling", inline_kind::cancel},
    {"get_max_file_size", inline_kind::max_file_size},
    {"is_free_version", inline_kind::free_version},
}};

struct task_entry {
  std::string_view name;
  task_fn fn;
};

constexpr std::array<task_entry, 9> task_commands{{
    {"select_files", select_files},
    {"select_folder_images", select_folder_images},
    {"select_output_folder", select_output_folder},
    {"select_parent_folder", select_parent_folder},
    {"get_file_info", get_file_info},
    {"scan_folders_recursive", scan_folders_recursive},
    {"start_upscaling", start_upscaling},
    {"start_batch_upscaling", start_batch_upscaling},
    {"open_folder", open_folder},
}};

void run_inline(inline_kind kind, shell::invoke_call& call) {
  // Each case answers the call exactly once and returns.
  switch (kind) {
    case inline_kind::is_directory:
      run_path_command(call, false);
      return;
    case inline_kind::get_image_dimensions:
      run_path_command(call, true);
      return;
    case inline_kind::pause:
      pause_upscaling();
      call.resolve_null();
      return;
    case inline_kind::resume:
      resume_upscaling();
      call.resolve_null();
      return;
    case inline_kind::cancel:
      cancel_upscaling();
      call.resolve_null();
      return;
    case inline_kind::max_file_size:
      // The size's decimal text is sent as a JSON number.
      call.resolve_json(std::to_string(get_max_file_size()));
      return;
    case inline_kind::free_version:
      call.resolve_json(is_free_version() ? "true" : "false");
      return;
  }
}

}  // namespace detail

bool handle_invoke(shell::invoke_call& call, const std::shared_ptr<shell::app_handle>& app) noexcept {
  try {
    const std::string& name = call.command();
    for (const auto& entry : detail::inline_commands) {
      if (name != entry.name) continue;
      // The inner catch keeps a throwing handler from reaching the outer one, so the call is
      // rejected once and still counts as handled.
      try {
        detail::run_inline(entry.kind, call);
      } catch (...) {
        call.reject(internal_error_text(std::current_exception()));
      }
      return true;
    }
    for (const auto& entry : detail::task_commands) {
      if (name != entry.name) continue;
      // The call and the app handle are passed to the spawned task; true is returned without
      // waiting for it.
      spawn_command_task(entry.fn, call, app);
      return true;
    }
    return false;
  } catch (...) {
    // Only the name comparison can get here; answer rather than leave the page waiting.
    call.reject(internal_error_text(std::current_exception()));
    return true;
  }
}

}  // namespace commands
