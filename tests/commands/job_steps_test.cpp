/*
 * Tests the job-step helpers: creating directories with errors reported as system error text, the
 * coroutine gate each file passes before it is processed, per-file result accounting, the
 * processing-flag guard, and the pause, cancel and resume calls. The processing state and flag
 * persist from one test to the next, so the state-dependent tests reset them through
 * job_fixtures::reset_job_state first. Coroutine checks run on a one-thread asio pool and are read
 * through futures. The test thread can therefore block on a result, or time out waiting for it,
 * while the coroutine runs elsewhere.
 */
#include "commands/job_steps.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "commands/job_state.hpp"
#include "platform/os_error.hpp"
#include "support/job_fixtures.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each case names a path and the exact error text expected for it, built from the errno through
// platform::os_error_text. Existing folders, links to folders and trailing separators all count as
// success. A path holding a NUL byte must fail with EINVAL rather than create the folder named by
// the text before the NUL.
TEST(create_dir_all, table) {
  test_support::temp_dir dir;
  fs::create_directories(dir / "exists");
  test_support::write_file(dir / "file", "x");
  fs::create_directory_symlink(dir / "exists", dir / "link");
  struct dir_case {
    std::string name;
    fs::path path;
    std::string error;  // empty: succeeds and the folder is there
  };
  const std::vector<dir_case> cases = {
      {"new_nested", dir / "a" / "b" / "c", ""},
      {"existing", dir / "exists", ""},
      {"trailing_separator", dir.path().string() + "/t/u/", ""},
      {"through_a_link", dir / "link" / "inner", ""},
      {"link_to_folder", dir / "link", ""},
      {"japanese", dir / "出力" / "写真", ""},
      {"names_a_file", dir / "file", platform::os_error_text(EEXIST)},
      {"below_a_file", dir / "file" / "sub" / "deeper", platform::os_error_text(ENOTDIR)},
      {"nul_inside", dir.path().string() + std::string("/o\0x", 4), platform::os_error_text(EINVAL)},
      {"nul_after_an_existing_folder", (dir / "exists").string() + std::string("\0x", 2),
       platform::os_error_text(EINVAL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = commands::create_dir_all(c.path);
    if (c.error.empty()) {
      // gtest builds the streamed message only when the check fails, so error() is read only when
      // there is no value.
      EXPECT_TRUE(made.has_value()) << made.error();
      EXPECT_TRUE(fs::is_directory(c.path));
    } else {
      // ASSERT ends this case before error() could be read from a result that holds a value.
      ASSERT_FALSE(made.has_value());
      EXPECT_EQ(made.error(), c.error);
    }
  }
  // An empty path is accepted as success and creates nothing.
  EXPECT_TRUE(commands::create_dir_all("").has_value());
  EXPECT_TRUE(fs::is_regular_file(dir / "file")) << "the file is left alone";
  EXPECT_FALSE(fs::exists(dir / "o")) << "nothing is made of the text before a NUL";
}

// Blocks the test thread on the future until the coroutine has run to completion on the pool's
// worker. This cannot deadlock because the test thread is not that worker.
bool check_once(asio::thread_pool& pool) {
  auto future = asio::co_spawn(pool, commands::continue_before_next_file(), asio::use_future);
  return future.get();
}

// From a fresh state the gate lets the job go on; once the state is Cancelled it answers false.
TEST(continue_before_next_file, by_state) {
  asio::thread_pool pool(1);
  job_fixtures::reset_job_state();
  EXPECT_TRUE(check_once(pool));
  commands::set_processing_state(commands::ProcessingState::Cancelled);
  EXPECT_FALSE(check_once(pool));
  pool.join();
}

TEST(continue_before_next_file, pause_waits_for_the_next_order) {
  struct order_case {
    std::string name;
    commands::ProcessingState order;
    bool goes_on;
  };
  const std::vector<order_case> cases = {
      {"resume", commands::ProcessingState::Running, true},
      {"cancel", commands::ProcessingState::Cancelled, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh pool and fresh state, so a coroutine still held by one case cannot
    // leak into the next.
    asio::thread_pool pool(1);
    job_fixtures::reset_job_state();
    commands::set_processing_state(commands::ProcessingState::Paused);
    auto future = asio::co_spawn(pool, commands::continue_before_next_file(), asio::use_future);
    // After 350 ms the future must still be pending: a paused job stays at the gate instead of
    // going on.
    EXPECT_EQ(future.wait_for(350ms), std::future_status::timeout) << "a pause must hold the job";
    // The one worker is free while the job sleeps: other work runs on it meanwhile.
    auto other = asio::post(pool, std::packaged_task<int()>([] { return 7; }));
    EXPECT_EQ(other.get(), 7);
    commands::set_processing_state(c.order);
    // Setting the new state releases the waiting coroutine. Resume lets the job go on and cancel
    // stops it.
    EXPECT_EQ(future.get(), c.goes_on);
    pool.join();
  }
}

// account_result prints a success line to stdout and a failure line with its error text to stderr,
// using the display name unchanged, including non-ASCII names. It also increments the matching
// counter.
TEST(account_result, counts_and_lines) {
  commands::job_counts counts;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  commands::account_result(result<fs::path>(fs::path("/o/a.png")), "a.png", counts);
  commands::account_result(result<fs::path>(fail("Invalid file name")), "b.png", counts);
  commands::account_result(result<fs::path>(fail("x")), "写真.png", counts);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Successfully upscaled: a.png\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to upscale b.png: Invalid file name\nFailed to upscale 写真.png: x\n");
  EXPECT_EQ(counts.success, 1);
  EXPECT_EQ(counts.failed, 2);
}

// The guard clears the flag when it is destroyed unless clear() was already called. This lets a
// job release the flag early without undoing a flag set by a later job.
TEST(processing_flag_guard, clears_once) {
  commands::set_processing(true);
  {
    commands::processing_flag_guard guard;
    guard.clear();
    EXPECT_FALSE(commands::is_processing());
    commands::set_processing(true);  // a second job started meanwhile
  }
  EXPECT_TRUE(commands::is_processing()) << "a cleared guard must not clear the flag again";
  {
    commands::processing_flag_guard guard;
  }
  EXPECT_FALSE(commands::is_processing());
}

// While no job is processing, pause and cancel leave the state at Running and print nothing. The
// captured output holds only the three lines from the running job. Resume works even from
// Cancelled.
TEST(steering, changes_the_state_only_while_a_job_runs) {
  job_fixtures::reset_job_state();
  testing::internal::CaptureStdout();
  commands::pause_upscaling();
  commands::cancel_upscaling();
  EXPECT_EQ(commands::processing_state(), commands::ProcessingState::Running);
  commands::set_processing(true);
  commands::pause_upscaling();
  EXPECT_EQ(commands::processing_state(), commands::ProcessingState::Paused);
  commands::cancel_upscaling();
  EXPECT_EQ(commands::processing_state(), commands::ProcessingState::Cancelled);
  commands::resume_upscaling();
  EXPECT_EQ(commands::processing_state(), commands::ProcessingState::Running);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Processing paused\nProcessing cancelled\nProcessing resumed\n");
  // The test fixes the numeric values of the three states.
  EXPECT_EQ(static_cast<int>(commands::ProcessingState::Running), 0);
  EXPECT_EQ(static_cast<int>(commands::ProcessingState::Paused), 1);
  EXPECT_EQ(static_cast<int>(commands::ProcessingState::Cancelled), 2);
  // Leaves the flag off so later tests do not start with a job marked as running.
  commands::set_processing(false);
}

}  // namespace
