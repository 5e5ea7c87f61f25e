/*
 * Tests of the start-up sequence: the context is built on a named thread with a fixed stack,
 * plugins and the call dispatcher are installed on the builder, and then the application runs.
 * Death tests check that each failure path ends the process with code 101 and a specific standard
 * error text: a throwing context builder, a refused thread, and an error or exception out of the
 * run. They also check that a failed run first ends a captured child that is still running.
 * recording_responder keeps the shell's reply as one string for comparison.
 */
#include "startup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/wait_until.hpp"
#include "platform/process.hpp"

namespace {

// Keeps only the last reply, prefixed ok or err, so a test compares a single string.
struct recording_responder : shell::call_responder {
  std::string answer;
  void resolve_json(std::string json_text) override { answer = "ok " + json_text; }
  void reject(std::string message) override { answer = "err " + message; }
};

TEST(startup, context_thread_has_exactly_an_8_mib_stack_and_its_name) {
  std::size_t stack = 0;
  char name[32] = {};
  // The body reads the running thread's own attributes from inside that thread, so the size and
  // name checked are the ones actually applied.
  auto outcome = startup::run_on_thread(startup::CONTEXT_THREAD_NAME, startup::CONTEXT_STACK_SIZE, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  EXPECT_TRUE(outcome.started);
  EXPECT_FALSE(outcome.body_failed);
  // 8 × 1024 × 1024 = 8'388'608 bytes.
  EXPECT_EQ(stack, 8'388'608u);
  EXPECT_STREQ(name, "app-context");
}

TEST(startup, plugins_in_order_and_dispatcher_installed_before_the_run) {
  bool ran = false;
  int code = startup::start_up(
      [](app::app_context&) {},
      [&](shell::builder b, app::app_context) -> result<> {
        ran = true;
        // The run callback receives the finished builder, so it can check the plugin order and
        // push a call through the installed handler before any window exists.
        EXPECT_EQ(b.plugins(),
                  (std::vector<shell::plugin>{shell::plugin::dialog, shell::plugin::fs, shell::plugin::shell}));
        auto responder = std::make_shared<recording_responder>();
        shell::invoke_call call("is_free_version", nlohmann::json::object(), responder);
        // The handler has to accept the call and resolve is_free_version with the JSON text true.
        EXPECT_TRUE(b.handler()(call, nullptr));
        EXPECT_EQ(responder->answer, "ok true");
        return {};
      });
  EXPECT_TRUE(ran);
  EXPECT_EQ(code, 0);
}

TEST(startup, the_real_context_builds_and_reaches_the_run) {
  std::string title;
  int code = startup::start_up(&app::context_builder, [&](shell::builder, app::app_context context) -> result<> {
    // With the real builder, the first window's title comes from the compiled-in configuration.
    title = context.config.windows.at(0).title;
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(title, "Vodevaz");
}

using startup_death = ::testing::Test;

// The builder runs on the app-context thread, so its exception is reported under that thread's
// name, followed by the general failure line. The regex ends at $, so any output from the run
// after those lines would fail the match.
TEST(startup_death, failing_context_build_exits_101_without_running) {
  EXPECT_EXIT(startup::start_up([](app::app_context&) { throw std::runtime_error("bad compiled-in value"); },
                                [](shell::builder, app::app_context) -> result<> {
                                  std::fputs("window opened\n", stderr);
                                  return {};
                                }),
              ::testing::ExitedWithCode(101),
              "thread 'app-context' failed: bad compiled-in value\nfailed to create the application context\n$");
}

#ifdef VODEVAZ_TEST_HOOKS
TEST(startup_death, the_real_context_build_failing_exits_101_without_running) {
  // The test hook makes the real builder fail. Only the general failure line is required at the
  // end of standard error.
  EXPECT_EXIT(
      {
        app::set_context_failure_for_tests(true);
        startup::start_up(&app::context_builder, [](shell::builder, app::app_context) -> result<> {
          std::fputs("window opened\n", stderr);
          return {};
        });
      },
      ::testing::ExitedWithCode(101), "failed to create the application context\n$");
}
#endif

// A 2^52-byte stack cannot be granted, so creating the thread fails, and the OS error text follows
// the fixed message.
TEST(startup_death, refused_thread_exits_101_with_the_system_error) {
  // A stack no system grants makes the thread start fail.
  EXPECT_EXIT(startup::start_up([](app::app_context&) {}, [](shell::builder, app::app_context) -> result<> { return {}; },
                                std::size_t{1} << 52),
              ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+ \\(os error [0-9]+\\)\n$");
}

// A failure result from the run is printed after a fixed prefix, and the process exits with 101.
TEST(startup_death, failed_run_exits_101_with_its_error) {
  EXPECT_EXIT(startup::start_up([](app::app_context&) {},
                                [](shell::builder, app::app_context) -> result<> { return fail("no display"); }),
              ::testing::ExitedWithCode(101), "^error while running the application: no display\n$");
}

TEST(startup_death, exception_out_of_the_run_exits_101_with_its_text) {
  EXPECT_EXIT(startup::start_up([](app::app_context&) {},
                                [](shell::builder, app::app_context) -> result<> {
                                  throw std::runtime_error("display went away");
                                }),
              ::testing::ExitedWithCode(101), "^error while running the application: display went away\n$");
  // A thrown value that is not an exception has no text, so unknown error is printed.
  EXPECT_EXIT(startup::start_up([](app::app_context&) {}, [](shell::builder, app::app_context) -> result<> { throw 7; }),
              ::testing::ExitedWithCode(101), "^error while running the application: unknown error\n$");
}

// Gives an empty string when the file cannot be opened. Callers read that as not yet written, or
// gone.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gone, or ended and waiting for its new parent to reap it.
bool has_ended(pid_t pid) {
  // The command name in stat is in parentheses and may contain spaces or parentheses itself, so
  // the state is read after the last closing one. A missing file gives no parenthesis and counts
  // as ended, and state Z is a zombie.
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// Sets close-on-exec on every descriptor above standard error, so a program started afterwards
// inherits none of the descriptors open now beyond the first three.
void mark_close_on_exec_above_stderr() {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    fds.push_back(std::stoi(entry.path().filename().string()));
  for (int fd : fds)
    if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The run starts a captured child on a detached thread, waits for it to write its pid, then
// throws. The process must end that child before it exits with 101.
TEST(startup_death, a_failed_run_ends_the_running_upscaler_first) {
  // The upscaler stand-in writes its process number, then sleeps in place of a long image.
  const auto pid_file = std::filesystem::temp_directory_path() / ("vz-startup-" + std::to_string(::getpid()));
  std::filesystem::remove(pid_file);
  EXPECT_EXIT(startup::start_up([](app::app_context&) {},
                                [&](shell::builder, app::app_context) -> result<> {
                                  // Only the application's own fate may end the stand-in: it must not
                                  // hold the death test's pipe open, which the parent reads to its end.
                                  mark_close_on_exec_above_stderr();
                                  // The thread is detached because the run throws while the child
                                  // still sleeps. Ending the child is left to start_up's failure
                                  // path, not to a join.
                                  std::thread([&] {
                                    (void)platform::run_captured(
                                        "/bin/sh", {"-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 600"});
                                  }).detach();
                                  // The pid file ends in a newline only after echo has finished,
                                  // so a partly written number is never parsed.
                                  if (!test_files::wait_until([&] { return read_text(pid_file).ends_with("\n"); }))
                                    std::fputs("the stand-in never started\n", stderr);
                                  throw std::runtime_error("display went away");
                                }),
              ::testing::ExitedWithCode(101), "^error while running the application: display went away\n$");
  // This is read in the parent once the death test is over: the process that ran start_up has
  // exited, but the pid file is still there.
  const pid_t child = static_cast<pid_t>(std::stol(read_text(pid_file)));
  std::filesystem::remove(pid_file);
  // With its parent gone, the sleeper is reparented and may linger as a zombie until it is reaped.
  // has_ended counts that as ended.
  EXPECT_TRUE(test_files::wait_until([&] { return has_ended(child); })) << "the upscaler outlived the application";
  // Ends the sleeping child if the check failed, so no 600-second sleep outlives the test.
  if (!has_ended(child)) ::kill(child, SIGKILL);
}

}  // namespace
