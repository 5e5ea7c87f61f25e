/*
 * Sets up the shell builder, builds the application context on a dedicated pthread with a chosen
 * stack size, then hands both to the caller's run function. Every failure becomes a line on stderr
 * and an immediate exit. run_on_thread starts the thread, joins it and reports through a
 * thread_outcome whether the thread started and whether its body threw. thread_main fills that
 * outcome from inside the thread.
 */
#include "startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <cstdlib>

#include "commands/dispatcher.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace startup {
namespace detail {

// Everything the new thread needs, passed as the pthread argument. It lives on run_on_thread's
// stack, which stays valid because that function joins before returning.
struct thread_start {
  std::function<void()> body;
  const char* name;
  thread_outcome* outcome;
};

void* thread_main(void* data) {
  auto* start = static_cast<thread_start*>(data);
  pthread_setname_np(pthread_self(), start->name);
  // No exception may leave the C start routine, so all of them stop here. The outcome is read only
  // after pthread_join, which orders these writes before that read.
  try {
    start->body();
  } catch (const std::exception& e) {
    start->outcome->body_failed = true;
    start->outcome->failure = e.what();
  } catch (...) {
    start->outcome->body_failed = true;
    start->outcome->failure = "unknown error";
  }
  if (start->outcome->body_failed) {
    std::string report = "thread '" + std::string(start->name) + "' failed: " + start->outcome->failure + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& line) {
  // As when the window closes: no upscaler outlives the process, and none starts after this.
  platform::kill_running_children();
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  // _Exit runs no atexit handlers or static destructors and flushes nothing, hence the explicit
  // flushes above.
  std::_Exit(FATAL_EXIT_CODE);
}

}  // namespace detail

thread_outcome run_on_thread(const char* name, std::size_t stack_size, std::function<void()> body) {
  thread_outcome outcome;
  detail::thread_start start{std::move(body), name, &outcome};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack size is applied before creation. If the system refuses it, rc carries that error and
  // no thread is created.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &detail::thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    outcome.start_error = platform::os_error_text(rc);
    return outcome;
  }
  outcome.started = true;
  pthread_join(thread, nullptr);
  return outcome;
}

int start_up(const context_fn& build_context, const run_fn& run, std::size_t stack_size) {
  auto app_builder = shell::builder::create_default();
  app_builder.register_plugin(shell::plugin::dialog)
      .register_plugin(shell::plugin::fs)
      .register_plugin(shell::plugin::shell)
      .set_invoke_handler(&commands::handle_invoke);

  std::optional<app::app_context> context;
  // The context thread's body: builds the context once; it moves to this thread when it ends.
  auto context_thread_body = [&] {
    app::app_context built;
    build_context(built);
    context.emplace(std::move(built));
  };
  thread_outcome outcome = run_on_thread(CONTEXT_THREAD_NAME, stack_size, context_thread_body);
  if (!outcome.started) detail::fatal("unable to create thread with 8MiB stack: " + outcome.start_error);
  // The optional stays empty whenever the body threw before emplace, and testing it also guards
  // the dereference below.
  if (outcome.body_failed || !context) detail::fatal("failed to create the application context");

  result<> ran;
  // Exceptions from run are folded into the same result, so they also end in fatal.
  try {
    ran = run(std::move(app_builder), std::move(*context));
  } catch (const std::exception& e) {
    ran = fail(e.what());
  } catch (...) {
    ran = fail("unknown error");
  }
  if (!ran) detail::fatal("error while running the application: " + ran.error());
  return 0;
}

}  // namespace startup
