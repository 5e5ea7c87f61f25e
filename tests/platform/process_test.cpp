/*
 * Tests of running child programs with captured output and of starting detached ones. A local
 * helper runs shell scripts through run_captured, and children() reads each thread's /proc
 * children list, so a test can see whether any child, zombie or not, still exists. The cases cover
 * exit codes, signals, arguments passed without a shell, draining both pipes at once, refusing
 * texts that contain NUL, and kill_running_children, which ends the running child and makes later
 * starts fail with a cancellation error.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "common/wait_until.hpp"

namespace {

result<platform::process_output> shell(const std::string& script) {
  // The script is the single -c argument, so any quoting and redirection inside it is shell
  // syntax.
  return platform::run_captured("/bin/sh", {"-c", script});
}

// Children of this process that still exist (zombies included).
std::string children() {
  std::string all;
  // The children file exists per thread, so every task is read. The joined text of pids is empty
  // only when no child remains.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(run_captured, exit_codes_and_streams) {
  const struct {
    const char* script;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
      {"printf 'a'; printf 'b' >&2; printf 'c'", 0, "ac", "b"},
      {"cat; echo done", 0, "done\n", ""},  // standard input is empty
      {"exit 255", 255, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto run = shell(c.script);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->exited);
    EXPECT_EQ(run->exit_code, c.exit_code);
    EXPECT_EQ(run->standard_output, c.out);
    EXPECT_EQ(run->standard_error, c.err);
  }
}

TEST(run_captured, large_output_on_both_streams_does_not_block) {
  // Standard error gets 3'000'000 bytes before and 1'000'000 bytes after the 2'000'000 bytes of
  // standard output. Reading one pipe at a time would leave the child blocked once the other
  // pipe's buffer filled, so finishing shows both are drained together.
  auto run = shell("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; head -c 1000000 /dev/zero >&2");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->standard_error.size(), 4000000u);
  EXPECT_EQ(run->standard_output.size(), 2000000u);
}

TEST(run_captured, signal_and_arguments) {
  // The shell kills itself with signal 9, so the result reports no normal exit and carries the
  // signal number instead.
  auto killed = shell("kill -9 $$");
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->signal, 9);

  // No shell is involved: the space, the empty string, the quotes, $HOME and * all arrive
  // literally, giving one field per argument before each bar.
  auto args = platform::run_captured("/usr/bin/printf", {"%s|", "a b", "", "\"q\"", "$HOME", "*"});
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->standard_output, "a b||\"q\"|$HOME|*|");

  // A program that cannot be started is an error result carrying the OS text, not a run with an
  // exit code.
  auto missing = platform::run_captured("/no/such/program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(run_captured, running_children_are_ended_when_the_application_ends) {
  // Like a job of three files: the first hangs, the next ones would start right after it ends.
  std::vector<result<platform::process_output>> outcomes;
  // The first run sleeps for 600 seconds. The loop then tries two more runs that would start as
  // soon as the first returns.
  std::thread job([&] {
    outcomes.push_back(platform::run_captured("/bin/sleep", {"600"}));
    for (int file = 2; file <= 3; ++file) outcomes.push_back(platform::run_captured("/bin/sleep", {"1"}));
  });
  // The kill has to wait until the first child actually exists, otherwise it could come before any
  // child is running.
  ASSERT_TRUE(test_files::wait_until([] { return !children().empty(); }));
  platform::kill_running_children();
  job.join();
  ASSERT_EQ(outcomes.size(), 3u);
  ASSERT_TRUE(outcomes[0]) << outcomes[0].error();
  EXPECT_FALSE(outcomes[0]->exited);
  EXPECT_EQ(outcomes[0]->signal, 9);
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    // After kill_running_children, each later start is refused with ECANCELED instead of running.
    ASSERT_FALSE(outcomes[i]) << "a child started after the application began to end";
    EXPECT_EQ(outcomes[i].error(), "Operation canceled (os error 125)");
  }
  // Nothing is left to end, and a finished child is never signalled again.
  platform::kill_running_children();
  EXPECT_TRUE(test_files::wait_until([] { return children().empty(); }));
}

TEST(run_captured, a_nul_in_a_text_starts_nothing) {
  // A NUL sits at index 7 of the program path, so read as a C string it would be just /bin/sh. The
  // call must fail with EINVAL rather than run the cut-off text.
  const std::string cut = std::string("/bin/sh\0-x", 10);
  for (const auto& [program, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"/bin/sh", {"-c", std::string("exit 0\0; exit 3", 15)}}, {cut, {"-c", "exit 0"}}}) {
    auto ran = platform::run_captured(program, args);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), "Invalid argument (os error 22)");
  }
  // spawn_detached applies the same NUL check to its arguments.
  auto started = platform::spawn_detached("sh", {"-c", std::string("true\0x", 6)});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Invalid argument (os error 22)");
}

TEST(spawn_detached, starts_from_path_and_leaves_no_zombie) {
  // The marker name carries this process's pid, so test runs in parallel do not share it.
  const auto marker = std::filesystem::temp_directory_path() / ("vz-spawn-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  auto started = platform::spawn_detached("sh", {"-c", "echo ran > '" + marker.string() + "'"});
  ASSERT_TRUE(started) << started.error();
  // The test waits for content, not just existence, because the shell creates the file before echo
  // writes to it.
  EXPECT_TRUE(test_files::wait_until([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
  // Once the detached program has finished, it must not remain as a child of this process, not
  // even as a zombie. children() then holds only separators.
  EXPECT_TRUE(test_files::wait_until([] { return children().find_first_not_of(" \n") == std::string::npos; }))
      << "children left: " << children();
  std::filesystem::remove(marker);

  // A bare name is searched for on PATH, and a name that is not found comes back as ENOENT from
  // the call itself.
  auto missing = platform::spawn_detached("no-such-program-vz", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
