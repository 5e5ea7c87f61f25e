// Every command's argument reading, through handle_invoke: input is "<command name>\n<JSON text>".
// Inline commands must answer exactly once; a task command whose arguments do not read must reject
// with the reader's text. Task commands whose arguments do read are not run (they would open
// dialogs, start jobs or scan whole trees); get_file_info always runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "commands/dispatcher.hpp"
#include "commands/job_requests.hpp"
#include "commands/job_state.hpp"
#include "fuzz_check.hpp"
#include "shell/shell.hpp"

namespace {

struct recorder : shell::call_responder {
  int answers = 0;
  bool resolved = false;
  std::string text;
  void resolve_json(std::string json_text) override {
    ++answers;
    resolved = true;
    text = std::move(json_text);
  }
  void reject(std::string message) override {
    ++answers;
    resolved = false;
    text = std::move(message);
  }
};

struct silent_dialog : shell::dialog_plugin {
  void pick_files(shell::dialog_request, std::function<void(std::optional<std::vector<shell::dialog_entry>>)>) override {
    fuzz::fail("a picker was opened");
  }
  void pick_folder(shell::dialog_request, std::function<void(std::optional<shell::dialog_entry>)>) override {
    fuzz::fail("a picker was opened");
  }
};

// Tasks run on this thread, when the fuzzer drives the context.
struct inline_app : shell::app_handle {
  asio::io_context context;
  silent_dialog dialogs;
  result<> emit(std::string_view, std::string) override {
    fuzz::fail("an event was sent");
  }
  shell::dialog_plugin& dialog() override { return dialogs; }
  asio::any_io_executor executor() override { return context.get_executor(); }
};

bool is_picker(std::string_view name) {
  return name == "select_files" || name == "select_folder_images" || name == "select_output_folder" ||
         name == "select_parent_folder";
}

// The reader's answer for a task command that would do real work; nullopt for the others.
std::optional<result<bool>> task_reader(std::string_view name, const shell::invoke_call& call) {
  auto as_bool = [](auto read) -> result<bool> {
    if (!read) return tl::unexpected(read.error());
    return true;
  };
  if (name == "start_upscaling") return as_bool(commands::read_upscale_options_arg(call));
  if (name == "start_batch_upscaling") return as_bool(commands::read_batch_upscale_options_arg(call));
  if (name == "scan_folders_recursive") return as_bool(commands::read_text_arg(call, "parentPath"));
  if (name == "open_folder") return as_bool(commands::read_text_arg(call, "path"));
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto app = std::make_shared<inline_app>();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string name(input.substr(0, newline));
  const std::string_view text = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
  if (is_picker(name)) return 0;

  // The shell parses the arguments before any command sees them; text that does not parse comes
  // as a raw-bytes call.
  nlohmann::json args = nlohmann::json::parse(text, nullptr, false);
  const bool raw = args.is_discarded();
  if (raw) args = nullptr;

  auto responder = std::make_shared<recorder>();
  shell::invoke_call call(name, args, responder, raw);
  std::optional<result<bool>> expected = task_reader(name, call);
  if (expected && expected->has_value()) return 0;  // it would do real work

  commands::set_processing(false);
  const bool handled = commands::handle_invoke(call, app);
  app->context.restart();
  app->context.run();

  if (!handled) {
    fuzz::check(responder->answers == 0, "an unknown command was answered", name);
    return 0;
  }
  fuzz::check(responder->answers == 1, "a command did not answer exactly once", name);
  if (expected) {
    fuzz::check(!responder->resolved, "a task with unreadable arguments resolved", name);
    fuzz::check(responder->text == expected->error(), "a task rejected with another text than its reader",
                responder->text);
  }
  if (!responder->resolved) {
    fuzz::check(!responder->text.empty(), "an empty rejection text", name);
    fuzz::check(responder->text.rfind("Internal error", 0) != 0, "a command threw", responder->text);
    return 0;
  }
  // A resolved answer is always valid JSON.
  fuzz::check(nlohmann::json::accept(responder->text), "an answer that is no JSON", responder->text);
  if (name == "get_max_file_size") fuzz::check(responder->text == "52428800", "wrong size limit", responder->text);
  if (name == "is_free_version") fuzz::check(responder->text == "true", "wrong edition flag", responder->text);
  if (name == "pause_upscaling" || name == "resume_upscaling" || name == "cancel_upscaling") {
    fuzz::check(responder->text == "null", "a steering command answered a value", responder->text);
    fuzz::check(commands::processing_state() == commands::ProcessingState::Running,
                "steering changed the state with no job running", name);
  }
  if (name == "is_directory")
    fuzz::check(responder->text == "true" || responder->text == "false", "is_directory answered", responder->text);
  return 0;
}
