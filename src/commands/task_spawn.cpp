#include "commands/task_spawn.hpp"

#include <memory>

#include <asio/co_spawn.hpp>

namespace commands {

namespace detail {

// Holds the page's call while the task runs; the task gets a call that answers through it, so
// whatever happens to the task, this owner can still answer. The first answer wins.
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

}  // namespace detail

std::string internal_error_text(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("Internal error: ") + e.what();
  } catch (...) {
  }
  return "Internal error";
}

void spawn_command_task(task_fn fn, shell::invoke_call& call, const app_ptr& app) noexcept {
  std::shared_ptr<detail::task_call_owner> owner;
  try {
    owner = std::make_shared<detail::task_call_owner>(std::move(call));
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
    if (owner) {
      owner->reject(internal_error_text(std::current_exception()));
    } else {
      call.reject(internal_error_text(std::current_exception()));
    }
  }
}

}  // namespace commands
