#pragma once
// The web-view shell as the rest of the program sees it: a builder that collects plugins and the
// invoke handler, one command call answered exactly once, the application handle through which
// commands emit events, reach the dialog plugin and start tasks on the runtime.
// Only src/shell/gtk/ includes GTK or WebKit.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace shell {

// Where the answer of one call goes (the bridge, or a test).
class call_responder {
 public:
  virtual ~call_responder() = default;
  virtual void resolve_json(std::string json_text) = 0;
  virtual void reject(std::string message) = 0;
};

// One command call of the page. Move-only; the first answer wins and later ones are ignored.
// A call dropped without an answer is rejected with "Command <name> not found" by the shell only
// when the handler returns false; a task must always answer.
class invoke_call {
 public:
  invoke_call(std::string command, nlohmann::json args, std::shared_ptr<call_responder> responder,
              bool raw_bytes = false);
  invoke_call(invoke_call&&) noexcept = default;
  invoke_call& operator=(invoke_call&&) noexcept = default;
  invoke_call(const invoke_call&) = delete;
  invoke_call& operator=(const invoke_call&) = delete;

  const std::string& command() const { return m_command; }
  // Parsed arguments; object keys in ascending byte order, the later value of a repeated key.
  const nlohmann::json& args() const { return m_args; }
  // The arguments arrived as raw bytes instead of JSON (the page never does this).
  bool raw_bytes() const { return m_raw_bytes; }

  // Answers with a JSON text (kept as written, so key order survives).
  void resolve_json(std::string json_text);
  void resolve(const nlohmann::ordered_json& value) { resolve_json(value.dump()); }
  void resolve_null() { resolve_json("null"); }
  void reject(std::string message);
  bool answered() const;

 private:
  std::string m_command;
  nlohmann::json m_args;
  std::shared_ptr<call_responder> m_responder;
  std::shared_ptr<std::atomic<bool>> m_answered;
  bool m_raw_bytes = false;
};

// Dialog plugin: native pickers that return at once and answer once, later, on another thread.
struct dialog_filter {
  std::string name;
  std::vector<std::string> extensions;
};
struct dialog_request {
  std::vector<dialog_filter> filters;  // no title, starting folder, file name or owner window
};
// A chosen entry: a file-system path, or an address in URL form the plugin could not turn into one.
struct dialog_entry {
  std::optional<std::filesystem::path> path;
  std::string url;
};
class dialog_plugin {
 public:
  virtual ~dialog_plugin() = default;
  // nullopt: dismissed.
  virtual void pick_files(dialog_request request,
                          std::function<void(std::optional<std::vector<dialog_entry>>)> on_chosen) = 0;
  virtual void pick_folder(dialog_request request, std::function<void(std::optional<dialog_entry>)> on_chosen) = 0;
};

// The application handle handed to every command.
class app_handle {
 public:
  virtual ~app_handle() = default;
  // Broadcasts an event with a JSON text payload to every window. Names: ASCII letters, digits, - / : _.
  virtual result<> emit(std::string_view event, std::string json_payload) = 0;
  virtual dialog_plugin& dialog() = 0;
  // The multi-threaded task runtime on which task commands run.
  virtual asio::any_io_executor executor() = 0;
};

// Handler for every call not addressed to the shell's own facilities. Returns false when no
// command bears the name; the shell then rejects the call with its not-found text.
using invoke_handler = std::function<bool(invoke_call& call, const std::shared_ptr<app_handle>& app)>;

enum class plugin { dialog, fs, shell };

// Collects the plugins in registration order and the one invoke handler; consumed by the run.
class builder {
 public:
  static builder create_default() { return builder(); }
  builder& register_plugin(plugin p) {
    m_plugins.push_back(p);
    return *this;
  }
  // Replaces the default handler, which answers nothing.
  builder& set_invoke_handler(invoke_handler handler) {
    m_handler = std::move(handler);
    return *this;
  }
  const std::vector<plugin>& plugins() const { return m_plugins; }
  const invoke_handler& handler() const { return m_handler; }

 private:
  std::vector<plugin> m_plugins;
  invoke_handler m_handler = [](invoke_call&, const std::shared_ptr<app_handle>&) { return false; };
};

std::string not_found_text(std::string_view command);  // "Command <name> not found"
bool is_valid_event_name(std::string_view name);

}  // namespace shell
