#include "commands/dispatcher.hpp"

#include <array>
#include <exception>
#include <string_view>

#include <asio/co_spawn.hpp>

#include "commands/args.hpp"
#include "commands/inline_commands.hpp"
#include "commands/job_state.hpp"
#include "commands/task_commands.hpp"

namespace commands {

namespace detail {

// Holds the page's call while a task runs, so that a task that throws or forgets to answer is
// still answered; the first answer wins.
class task_call_owner : public shell::call_responder {
 public:
  explicit task_call_owner(shell::invoke_call call) : m_call(std::move(call)) {}
  void resolve_json(std::string json_text) override { m_call.resolve_json(std::move(json_text)); }
  void reject(std::string message) override { m_call.reject(std::move(message)); }
  bool answered() const { return m_call.answered(); }
  const shell::invoke_call& call() const { return m_call; }

 private:
  shell::invoke_call m_call;
};

std::string internal_error_text(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("Internal error: ") + e.what();
  } catch (...) {
  }
  return "Internal error";
}

using task_fn = task (*)(shell::invoke_call, app_ptr);

void spawn_task(task_fn fn, shell::invoke_call& call, const app_ptr& app) {
  auto owner = std::make_shared<task_call_owner>(std::move(call));
  try {
    const shell::invoke_call& original = owner->call();
    shell::invoke_call inner(original.command(), original.args(), owner, original.raw_bytes());
    asio::co_spawn(app->executor(), fn(std::move(inner), app), [owner](std::exception_ptr error) {
      if (error) {
        owner->reject(internal_error_text(error));
      } else if (!owner->answered()) {
        owner->reject("Internal error: " + owner->call().command() + " ended without an answer");
      }
    });
  } catch (...) {
    owner->reject(internal_error_text(std::current_exception()));
  }
}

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
      try {
        detail::run_inline(entry.kind, call);
      } catch (...) {
        call.reject(detail::internal_error_text(std::current_exception()));
      }
      return true;
    }
    for (const auto& entry : detail::task_commands) {
      if (name != entry.name) continue;
      detail::spawn_task(entry.fn, call, app);
      return true;
    }
    return false;
  } catch (...) {
    // Only the name comparison can get here; answer rather than leave the page waiting.
    call.reject(detail::internal_error_text(std::current_exception()));
    return true;
  }
}

}  // namespace commands
