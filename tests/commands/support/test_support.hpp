#pragma once
// Fakes for command tests: an application handle that records events and runs tasks on its own
// thread pool, a scripted dialog plugin, and helpers that run one call and wait for its answer.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "commands/task_commands.hpp"
#include "common/temp_dir.hpp"
#include "shell/shell.hpp"

namespace test_support {

// The one answer of a call.
struct answer {
  bool resolved = false;  // false: rejected
  std::string text;       // the JSON text, or the rejection text
};

class recording_responder : public shell::call_responder {
 public:
  void resolve_json(std::string json_text) override;
  void reject(std::string message) override;
  // Waits for the answer; nullopt after the time-out.
  std::optional<answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  int answer_count() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<answer> m_answers;
};

class fake_dialog : public shell::dialog_plugin {
 public:
  struct request_record {
    bool files = false;  // multi-file pick, else folder pick
    shell::dialog_request request;
  };
  void pick_files(shell::dialog_request request,
                  std::function<void(std::optional<std::vector<shell::dialog_entry>>)> on_chosen) override;
  void pick_folder(shell::dialog_request request,
                   std::function<void(std::optional<shell::dialog_entry>)> on_chosen) override;

  // Answers the pending pick from a thread of its own, after `delay`.
  void answer_files_after(std::chrono::milliseconds delay, std::optional<std::vector<shell::dialog_entry>> entries);
  void answer_folder_after(std::chrono::milliseconds delay, std::optional<shell::dialog_entry> entry);
  // Answers the pending pick on a thread of its own and waits until the callback has returned.
  // False when no pick is pending (it was answered already, or never requested).
  bool answer_files_now(std::optional<std::vector<shell::dialog_entry>> entries);
  bool answer_folder_now(std::optional<shell::dialog_entry> entry);
  std::vector<request_record> requests() const;
  ~fake_dialog() override;

 private:
  mutable std::mutex m_mutex;
  std::vector<request_record> m_requests;
  std::function<void(std::optional<std::vector<shell::dialog_entry>>)> m_files_cb;
  std::function<void(std::optional<shell::dialog_entry>)> m_folder_cb;
  std::vector<std::thread> m_threads;
};

class fake_app : public shell::app_handle {
 public:
  explicit fake_app(std::size_t threads = 4);
  ~fake_app() override;
  result<> emit(std::string_view event, std::string json_payload) override;
  shell::dialog_plugin& dialog() override { return m_dialog; }
  asio::any_io_executor executor() override { return m_pool->get_executor(); }

  fake_dialog& fake_dialog_plugin() { return m_dialog; }
  std::vector<std::pair<std::string, std::string>> events() const;
  // Makes emit fail with `message` for the event number `nth` (0-based over all events) and after.
  void fail_emit_from(std::size_t nth, std::string message);
  // Called for every emit, before it is recorded (runs on the task's thread).
  void on_emit(std::function<void(std::string_view event, const std::string& payload)> hook);

 private:
  // A task may hold the last reference; the pool is then joined off its own threads.
  std::unique_ptr<asio::thread_pool> m_pool;
  fake_dialog m_dialog;
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, std::string>> m_events;
  std::optional<std::size_t> m_fail_from;
  std::string m_fail_message;
  std::function<void(std::string_view, const std::string&)> m_hook;
};

using task_fn = commands::task (*)(shell::invoke_call, commands::app_ptr);

// Starts `fn` on the app's runtime with a call named `command` carrying `args`; returns its responder.
std::shared_ptr<recording_responder> start_task(task_fn fn, const std::string& command, nlohmann::json args,
                                                const std::shared_ptr<fake_app>& app);
// Starts and waits for the answer (fails the test on a time-out).
answer run_task(task_fn fn, const std::string& command, nlohmann::json args, const std::shared_ptr<fake_app>& app);

using test_files::temp_dir;
using test_files::write_file;

}  // namespace test_support
