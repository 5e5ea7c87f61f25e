/*
 * Implements the fakes and the helpers that start tasks. The responder keeps every answer under a
 * mutex and wakes waiters. The dialog holds one pending callback per pick kind and answers it from
 * threads of its own. The app runs tasks on its own asio thread pool and records emitted events.
 * start_task ties them together: it builds a call around a fresh responder, co_spawns the task
 * detached on the app's executor, and returns the responder for the caller to wait on. Every class
 * guards its state with its own mutex and runs outside callbacks only after releasing it.
 */
#include "support/test_support.hpp"

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

namespace test_support {

void recording_responder::resolve_json(std::string json_text) {
  {
    std::lock_guard lock(m_mutex);
    m_answers.push_back({true, std::move(json_text)});
  }
  // Notifying after the lock is released lets a woken waiter take the mutex at once.
  m_cv.notify_all();
}

void recording_responder::reject(std::string message) {
  {
    std::lock_guard lock(m_mutex);
    m_answers.push_back({false, std::move(message)});
  }
  m_cv.notify_all();
}

std::optional<answer> recording_responder::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // The predicate form copes with spurious wake-ups; a time-out with no answer gives nullopt.
  if (!m_cv.wait_for(lock, timeout, [&] { return !m_answers.empty(); })) return std::nullopt;
  // Answers are kept rather than popped, so every wait returns the first answer, and a later
  // second answer is visible only through answer_count.
  return m_answers.front();
}

int recording_responder::answer_count() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_answers.size());
}

void fake_dialog::pick_files(shell::dialog_request request,
                             std::function<void(std::optional<std::vector<shell::dialog_entry>>)> on_chosen) {
  std::lock_guard lock(m_mutex);
  m_requests.push_back({true, std::move(request)});
  // A second pick of the same kind replaces the pending callback, and the earlier one is never
  // answered.
  m_files_cb = std::move(on_chosen);
}

void fake_dialog::pick_folder(shell::dialog_request request,
                              std::function<void(std::optional<shell::dialog_entry>)> on_chosen) {
  std::lock_guard lock(m_mutex);
  m_requests.push_back({false, std::move(request)});
  m_folder_cb = std::move(on_chosen);
}

void fake_dialog::answer_files_after(std::chrono::milliseconds delay,
                                     std::optional<std::vector<shell::dialog_entry>> entries) {
  std::lock_guard lock(m_mutex);
  // The thread is kept so the destructor can join it; it captures this, which that join makes
  // sound.
  m_threads.emplace_back([this, delay, entries = std::move(entries)]() mutable {
    std::this_thread::sleep_for(delay);
    std::function<void(std::optional<std::vector<shell::dialog_entry>>)> cb;
    {
      std::lock_guard inner(m_mutex);
      // The callback is taken and cleared under the lock, so only one answer path can run it; it
      // is then called outside the lock because std::mutex is not recursive and the callback may
      // call back into the dialog.
      cb = std::move(m_files_cb);
      m_files_cb = nullptr;
    }
    // When no pick is pending as the delay ends, the entries are dropped without notice.
    if (cb) cb(std::move(entries));
  });
}

void fake_dialog::answer_folder_after(std::chrono::milliseconds delay, std::optional<shell::dialog_entry> entry) {
  std::lock_guard lock(m_mutex);
  m_threads.emplace_back([this, delay, entry = std::move(entry)]() mutable {
    std::this_thread::sleep_for(delay);
    std::function<void(std::optional<shell::dialog_entry>)> cb;
    {
      std::lock_guard inner(m_mutex);
      cb = std::move(m_folder_cb);
      m_folder_cb = nullptr;
    }
    if (cb) cb(std::move(entry));
  });
}

bool fake_dialog::answer_files_now(std::optional<std::vector<shell::dialog_entry>> entries) {
  std::function<void(std::optional<std::vector<shell::dialog_entry>>)> cb;
  {
    std::lock_guard lock(m_mutex);
    cb = std::move(m_files_cb);
    m_files_cb = nullptr;
  }
  if (!cb) return false;
  // Capturing by reference works here only because join returns before cb and entries go out of
  // scope.
  std::thread([&] { cb(std::move(entries)); }).join();
  return true;
}

bool fake_dialog::answer_folder_now(std::optional<shell::dialog_entry> entry) {
  std::function<void(std::optional<shell::dialog_entry>)> cb;
  {
    std::lock_guard lock(m_mutex);
    cb = std::move(m_folder_cb);
    m_folder_cb = nullptr;
  }
  if (!cb) return false;
  std::thread([&] { cb(std::move(entry)); }).join();
  return true;
}

std::vector<fake_dialog::request_record> fake_dialog::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

fake_dialog::~fake_dialog() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    // The threads are joined outside the lock because each one takes m_mutex to fetch its
    // callback.
    threads.swap(m_threads);
  }
  for (auto& t : threads) t.join();
}

fake_app::fake_app(std::size_t threads) : m_pool(std::make_unique<asio::thread_pool>(threads)) {}

fake_app::~fake_app() {
  // This is true when a task on the pool drops the last reference to the app.
  if (m_pool->get_executor().running_in_this_thread()) {
    // Joining from one of the pool's own threads would wait for itself.
    std::thread([pool = std::move(m_pool)] { pool->join(); }).detach();
  } else {
    m_pool->join();
  }
}

result<> fake_app::emit(std::string_view event, std::string json_payload) {
  std::function<void(std::string_view, const std::string&)> hook;
  {
    std::lock_guard lock(m_mutex);
    // The hook is copied and run outside the lock, so it may call events, on_emit or emit without
    // deadlocking.
    hook = m_hook;
  }
  if (hook) hook(event, json_payload);
  std::lock_guard lock(m_mutex);
  std::size_t n = m_events.size();
  // Refused events are not stored, so n stays at the threshold: with fail_emit_from(2), events 0
  // and 1 are recorded and every later emit fails, although the hook still sees each one.
  if (m_fail_from && n >= *m_fail_from) return fail(m_fail_message);
  m_events.emplace_back(std::string(event), std::move(json_payload));
  return {};
}

std::vector<std::pair<std::string, std::string>> fake_app::events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

void fake_app::fail_emit_from(std::size_t nth, std::string message) {
  std::lock_guard lock(m_mutex);
  m_fail_from = nth;
  m_fail_message = std::move(message);
}

void fake_app::on_emit(std::function<void(std::string_view, const std::string&)> hook) {
  std::lock_guard lock(m_mutex);
  m_hook = std::move(hook);
}

std::shared_ptr<recording_responder> start_task(task_fn fn, const std::string& command, nlohmann::json args,
                                                const std::shared_ptr<fake_app>& app) {
  auto responder = std::make_shared<recording_responder>();
  shell::invoke_call call(command, std::move(args), responder);
  commands::app_ptr handle = app;
  // Detached means nothing here observes the task's end or its exceptions; the responder is the
  // only report.
  asio::co_spawn(app->executor(), fn(std::move(call), handle), asio::detached);
  return responder;
}

answer run_task(task_fn fn, const std::string& command, nlohmann::json args, const std::shared_ptr<fake_app>& app) {
  auto responder = start_task(fn, command, std::move(args), app);
  // The task's work may be slow, so this waits 120 seconds instead of the responder's 60-second
  // default.
  auto got = responder->wait(std::chrono::seconds(120));
  EXPECT_TRUE(got.has_value()) << command << " did not answer";
  return got.value_or(answer{false, "<no answer>"});
}

}  // namespace test_support
