/*
 * Tests the start_upscaling job. It creates the output folder, handles each input file in order,
 * sends one progress event per file, and ends with one completion event holding success, failed
 * and skipped counts. The steering commands pause, resume and cancel act on one processing state
 * shared by every job, next to an is_processing flag that a start sets and the end of a job
 * clears. The job_test fixture supplies the fake app, the captured stdout and stderr lines, the
 * event lists and the emit hooks; this class adds prefixed input PNGs and option JSON. Several
 * tests race threads on purpose and wait with bounded polls.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "commands/job_requests.hpp"
#include "commands/job_state.hpp"
#include "commands/task_commands.hpp"
#include "platform/os_error.hpp"
#include "support/job_fixtures.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace job_fixtures;

namespace {

// Every input file name carries m_prefix, and the checks add it back when they look for output
// files.
class single_job_test : public job_test {
 protected:
  // An input PNG named with the test's prefix; returns its path text.
  std::string input(const std::string& name) {
    fs::path path = m_dir / "in" / (m_prefix + name);
    write_png(path);
    return path.string();
  }

  // Scale is always 2. The pattern's {original} and {index} become the file stem and its one-based
  // position, so the third file, c.png, is written as c_3.png.
  nlohmann::json options(const std::vector<std::string>& files, const std::string& output,
                         const std::string& pattern = "{original}_{index}", const std::string& format = "png") {
    return {{"options",
             {{"files", files}, {"scale", 2}, {"output_path", output}, {"naming_pattern", pattern},
              {"output_format", format}}}};
  }

  // Returns at once with the responder; the job keeps running until wait_answer collects its
  // answer.
  std::shared_ptr<test_support::recording_responder> start(const nlohmann::json& args) {
    return start_job(commands::start_upscaling, "start_upscaling", args);
  }
  test_support::answer wait_answer(const std::shared_ptr<test_support::recording_responder>& responder) {
    return wait_for(responder, "start_upscaling");
  }
  test_support::answer run(const nlohmann::json& args) {
    return run_job(commands::start_upscaling, "start_upscaling", args);
  }
};

TEST_F(single_job_test, three_files_in_order) {
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png")};
  fs::path out = m_dir / "out";
  auto args = options(files, out.string());
  auto got = run(args);
  EXPECT_TRUE(got.resolved) << got.text;
  EXPECT_EQ(got.text, "null");

  // The percent is index over count at single precision, so 1 of 3 shows as 33.333336 and 2 of 3
  // as 66.66667. The first event reports 0.0 before any file is done.
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text(name_of("a.png"), 0, 3, "0.0"),
                                                  progress_text(name_of("b.png"), 1, 3, "33.333336"),
                                                  progress_text(name_of("c.png"), 2, 3, "66.66667")}));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":0,"success":3})"}));
  // Completion comes last.
  ASSERT_EQ(m_app->events().size(), 4u);
  EXPECT_EQ(m_app->events().back().first, COMPLETE);

  // The index of each call shows in its output name.
  EXPECT_TRUE(fs::exists(out / (m_prefix + "a_1.png")));
  EXPECT_TRUE(fs::exists(out / (m_prefix + "b_2.png")));
  EXPECT_TRUE(fs::exists(out / (m_prefix + "c_3.png")));

  // The first stdout line repeats the parsed options through debug_text, so parsing the same JSON
  // here gives the expected text.
  auto request = commands::read_upscale_options(args["options"]);
  ASSERT_TRUE(request.has_value());
  ASSERT_FALSE(m_out.empty());
  EXPECT_EQ(m_out.front(), "Upscaling started with options: " + commands::debug_text(*request));
  for (const char* n : {"a.png", "b.png", "c.png"}) EXPECT_TRUE(has_line(m_out, "Successfully upscaled: " + name_of(n)));
  // The flag is cleared once the job ends.
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(single_job_test, empty_list_still_creates_the_output_folder) {
  // Three missing levels, one with a non-ASCII name, are all created even though no file is given.
  fs::path out = m_dir / "deep" / "er" / "出力";
  auto got = run(options({}, out.string()));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(got.text, "null");
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":0,"success":0})"}));
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(single_job_test, empty_output_path_creates_nothing) {
  // An empty output path is not an error: the job still resolves and sends one completion event.
  auto got = run(options({}, ""));
  EXPECT_TRUE(got.resolved) << got.text;
  EXPECT_EQ(complete().size(), 1u);
}

TEST_F(single_job_test, cancel_before_the_first_file) {
  // The cancel has to land between the start (flag set) and the first check; a deep output folder
  // keeps the job busy there. A run where the job got past the check first is tried again.
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png")};
  fs::path out = m_dir.path();
  // Each attempt adds its own numbered folder below the 1,500 levels of d, so no attempt finds a
  // folder an earlier attempt already made.
  for (int i = 0; i < 1500; ++i) out /= "d";
  bool landed = false;
  for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
    // Each attempt starts from a reset processing state and a new fake app, so the events and
    // state of an attempt that lost the race do not carry over.
    reset_job_state();
    m_app = std::make_shared<test_support::fake_app>(4);
    testing::internal::CaptureStdout();
    auto responder = start(options(files, (out / std::to_string(attempt)).string()));
    // is_processing turns true at the start, before the folder is made; a cancel after that point
    // but before the first check skips every file.
    ASSERT_TRUE(wait_until([] { return commands::is_processing(); }, 60s));
    commands::cancel_upscaling();
    auto got = wait_answer(responder);
    m_out = lines_of(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(got.resolved);
    // A progress event means the job reached the first file before the cancel did; that attempt is
    // dropped and tried again.
    if (!progress().empty()) continue;
    landed = true;
    // All three files count as skipped, and two lines are printed: the cancel notice and the
    // skipped count.
    EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":3,"success":0})"}));
    EXPECT_TRUE(has_line(m_out, "Processing cancelled"));
    EXPECT_TRUE(has_line(m_out, "Processing cancelled. Skipped 3 files."));
  }
  EXPECT_TRUE(landed) << "the cancel never arrived before the first file";
}

TEST_F(single_job_test, cancel_during_a_file_lets_it_finish) {
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png"), input("d.png")};
  // Cancels from inside the second progress event: b still finishes, while c and d are skipped, as
  // the output files show.
  at_progress(1, [] { commands::cancel_upscaling(); });
  auto got = run(options(files, (m_dir / "out").string()));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress().size(), 2u);
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":2,"success":2})"}));
  EXPECT_TRUE(has_line(m_out, "Processing cancelled. Skipped 2 files."));
  EXPECT_TRUE(fs::exists(m_dir / "out" / (m_prefix + "b_2.png")));
  EXPECT_FALSE(fs::exists(m_dir / "out" / (m_prefix + "c_3.png")));
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(single_job_test, cancel_during_the_last_file_has_no_effect) {
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png")};
  // The cancel arrives during the third and last file. Nothing is left to skip, so only the cancel
  // notice is printed and all three files succeed.
  at_progress(2, [] { commands::cancel_upscaling(); });
  auto got = run(options(files, (m_dir / "out").string()));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress().size(), 3u);
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":0,"success":3})"}));
  EXPECT_TRUE(has_line(m_out, "Processing cancelled"));
  for (const auto& line : m_out) EXPECT_EQ(line.find("Skipped"), std::string::npos) << line;
}

TEST_F(single_job_test, pause_holds_the_next_file_until_resume) {
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png")};
  std::atomic<bool> resumed{false};
  auto count = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> sent_while_paused{false};
  // The first progress event pauses the job. Any later progress event seen before resumed is set
  // would show that the pause did not hold.
  m_app->on_emit([&, count](std::string_view event, const std::string&) {
    if (event != PROGRESS) return;
    int n = count->fetch_add(1);
    if (n == 0) {
      commands::pause_upscaling();
      commands::pause_upscaling();  // two pauses write the line twice
    } else if (!resumed.load()) {
      sent_while_paused = true;
    }
  });
  testing::internal::CaptureStdout();
  auto responder = start(options(files, (m_dir / "out").string()));
  ASSERT_TRUE(wait_until([&] { return count->load() >= 1; }));
  // 600 ms gives the job time to run ahead if the pause failed to hold it.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(progress().size(), 1u) << "the job went on while paused";
  // resumed is set before resume_upscaling, so the progress event that the resume releases is not
  // counted as sent while paused.
  resumed = true;
  commands::resume_upscaling();
  auto got = wait_answer(responder);
  m_out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(got.resolved);
  EXPECT_FALSE(sent_while_paused.load());
  // The pause lands during the first file, which still completes; pausing only holds back the
  // start of the next file.
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":0,"success":3})"}));
  EXPECT_EQ(count_lines(m_out, "Processing paused"), 2u);
  EXPECT_EQ(count_lines(m_out, "Processing resumed"), 1u);
}

TEST_F(single_job_test, cancel_while_paused_ends_the_wait) {
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png")};
  // Pauses at the first progress event. The cancel 400 ms later must end the paused wait, so the
  // remaining two files are skipped.
  at_progress(0, [] { commands::pause_upscaling(); });
  testing::internal::CaptureStdout();
  auto responder = start(options(files, (m_dir / "out").string()));
  ASSERT_TRUE(wait_until([&] { return !progress().empty(); }));
  std::this_thread::sleep_for(400ms);
  commands::cancel_upscaling();
  auto got = wait_answer(responder);
  m_out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress().size(), 1u);
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":2,"success":1})"}));
  EXPECT_TRUE(has_line(m_out, "Processing cancelled. Skipped 2 files."));
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(single_job_test, pause_after_cancel_replaces_it) {
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png")};
  // The state holds one value, so a pause after a cancel overwrites it. The job then waits instead
  // of skipping, and runs all three files after the resume.
  at_progress(0, [] {
    commands::cancel_upscaling();
    commands::pause_upscaling();
  });
  testing::internal::CaptureStdout();
  auto responder = start(options(files, (m_dir / "out").string()));
  ASSERT_TRUE(wait_until([&] { return !progress().empty(); }));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(progress().size(), 1u) << "the job should be paused, not cancelled or running";
  commands::resume_upscaling();
  auto got = wait_answer(responder);
  m_out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":0,"success":3})"}));
  for (const auto& line : m_out) EXPECT_EQ(line.find("Skipped"), std::string::npos) << line;
}

TEST_F(single_job_test, same_path_twice_is_handled_twice) {
  std::string a = input("a.png");
  // Duplicates are not merged: each copy gets its own index, so a_1.png and a_2.png are both
  // written and 1 of 2 shows as 50.0.
  auto got = run(options({a, a}, (m_dir / "out").string()));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text(name_of("a.png"), 0, 2, "0.0"),
                                                  progress_text(name_of("a.png"), 1, 2, "50.0")}));
  EXPECT_TRUE(fs::exists(m_dir / "out" / (m_prefix + "a_1.png")));
  EXPECT_TRUE(fs::exists(m_dir / "out" / (m_prefix + "a_2.png")));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":0,"success":2})"}));
}

TEST_F(single_job_test, failing_files_are_counted_and_the_job_goes_on) {
  std::string ok1 = input("ok1.png");
  std::string missing = (m_dir / "in" / (m_prefix + "missing.png")).string();
  std::string bad = input("bad.png");
  std::string crash = input("crash.png");
  std::string ok2 = input("写真.png");
  // The control files set how the run for each name ends: bad.png exits with code 3 and the given
  // stderr text, and crash.png ends by signal 9.
  control_file bad_ctl(name_of("bad.png"), "exit=3\nstderr=model exploded");
  control_file crash_ctl(name_of("crash.png"), "signal=9");
  auto got = run(options({ok1, missing, bad, crash, ok2}, (m_dir / "out").string()));
  EXPECT_TRUE(got.resolved) << got.text;
  EXPECT_EQ(got.text, "null");
  EXPECT_EQ(progress().size(), 5u);
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":3,"skipped":0,"success":2})"}));
  // Failures go to stderr with the file name and the reason; a missing input is reported with its
  // full path.
  EXPECT_TRUE(has_line(m_err, "Failed to upscale " + name_of("missing.png") + ": Input file not found: " + missing));
  EXPECT_TRUE(has_line(m_err, "Failed to upscale " + name_of("bad.png") + ": Real-ESRGAN failed: model exploded"));
  bool crash_line = false;
  // For the crash only the prefix is checked, since the text after it is not fixed by this test.
  for (const auto& line : m_err) crash_line |= line.rfind("Failed to upscale " + name_of("crash.png") + ": ", 0) == 0;
  EXPECT_TRUE(crash_line);
  EXPECT_TRUE(has_line(m_out, "Successfully upscaled: " + name_of("写真.png")));
  EXPECT_TRUE(has_line(m_out, "Successfully upscaled: " + name_of("ok1.png")));
}

TEST_F(single_job_test, entry_without_a_name_shows_unknown) {
  // "/" has no file name, so the progress event and the error both show unknown, and the file
  // counts as failed.
  auto got = run(options({"/"}, (m_dir / "out").string()));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text("unknown", 0, 1, "0.0")}));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":1,"skipped":0,"success":0})"}));
  bool line = false;
  for (const auto& l : m_err) line |= l.rfind("Failed to upscale unknown: ", 0) == 0;
  EXPECT_TRUE(line);
}

TEST_F(single_job_test, output_path_naming_a_file_ends_early) {
  fs::path file = m_dir / "taken";
  test_support::write_file(file, "keep me");
  // The state is set to Paused beforehand to show that the start resets it to Running before the
  // folder error.
  commands::set_processing_state(commands::ProcessingState::Paused);
  auto got = run(options({input("a.png")}, file.string()));
  EXPECT_FALSE(got.resolved);
  // A file already holds that name, so the answer is the platform text for EEXIST.
  EXPECT_EQ(got.text, platform::os_error_text(EEXIST));
  EXPECT_TRUE(m_app->events().empty());
  EXPECT_FALSE(commands::is_processing());
  // The start reset the state before the early end.
  EXPECT_EQ(commands::processing_state(), commands::ProcessingState::Running);
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");

  // Below a file the folder cannot be made either.
  auto below = run(options({}, (file / "sub").string()));
  EXPECT_FALSE(below.resolved);
  EXPECT_EQ(below.text, platform::os_error_text(ENOTDIR));
}

TEST_F(single_job_test, output_path_with_a_nul_after_an_existing_folder_ends_early) {
  fs::create_directories(m_dir / "out");
  // An embedded NUL after an existing folder makes the path unusable. The job stops with error 22
  // before any event is sent or anything is written into out.
  auto got = run(options({input("a.png")}, (m_dir / "out").string() + std::string("\0x", 2)));
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, "Invalid argument (os error 22)");
  EXPECT_TRUE(m_app->events().empty());
  EXPECT_FALSE(commands::is_processing());
  EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

TEST_F(single_job_test, failed_progress_event_ends_early) {
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png")};
  // The second emit fails. The first progress event goes out and a.png is written, then the failed
  // progress event for b.png ends the job with that text before b is handled.
  m_app->fail_emit_from(1, "window gone");
  auto got = run(options(files, (m_dir / "out").string()));
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, "window gone");
  EXPECT_EQ(m_app->events().size(), 1u);
  EXPECT_TRUE(fs::exists(m_dir / "out" / (m_prefix + "a_1.png")));
  EXPECT_FALSE(fs::exists(m_dir / "out" / (m_prefix + "b_2.png")));
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(single_job_test, failed_completion_event_is_the_answer) {
  std::vector<std::string> files = {input("a.png"), input("b.png")};
  // Emits 0 and 1 are the two progress events; emit 2, the completion, fails, and its error text
  // becomes the job's answer.
  m_app->fail_emit_from(2, "no listeners");
  std::atomic<bool> flag_at_complete{true};
  m_app->on_emit([&](std::string_view event, const std::string&) {
    // Records the flag as it stands at the moment the completion is sent.
    if (event == COMPLETE) flag_at_complete = commands::is_processing();
  });
  auto got = run(options(files, (m_dir / "out").string()));
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, "no listeners");
  EXPECT_FALSE(flag_at_complete.load()) << "the flag is cleared before the completion event";
  EXPECT_EQ(progress().size(), 2u);
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(single_job_test, unreadable_options_do_nothing) {
  commands::set_processing_state(commands::ProcessingState::Cancelled);
  // The missing scale fails parsing before any state change: nothing is printed, no events are
  // sent, and the state stays Cancelled.
  auto got = run({{"options", {{"files", nlohmann::json::array()}}}});
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, "invalid args `options` for command `start_upscaling`: missing field `scale`");
  EXPECT_TRUE(m_out.empty());
  EXPECT_TRUE(m_app->events().empty());
  EXPECT_EQ(commands::processing_state(), commands::ProcessingState::Cancelled);
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(single_job_test, steering_without_a_job_changes_nothing) {
  // With no job running, each steering command answers null in every starting state, prints
  // nothing and leaves the state as it was.
  for (auto state : {commands::ProcessingState::Running, commands::ProcessingState::Paused,
                     commands::ProcessingState::Cancelled}) {
    commands::set_processing_state(state);
    testing::internal::CaptureStdout();
    for (const char* name : {"pause_upscaling", "resume_upscaling", "cancel_upscaling"}) {
      auto responder = std::make_shared<test_support::recording_responder>();
      shell::invoke_call call(name, nlohmann::json::object(), responder);
      std::shared_ptr<shell::app_handle> handle = m_app;
      EXPECT_TRUE(commands::handle_invoke(call, handle));
      // A zero wait is enough because the answer is given before handle_invoke returns.
      auto answer = responder->wait(0ms);
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->text, "null");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(commands::processing_state(), state);
  }
}

TEST_F(single_job_test, steering_answers_while_a_file_is_handled) {
  std::string slow = input("slow.png");
  // delay_ms=1500 keeps the first file busy, so the steering calls arrive in the middle of it.
  control_file ctl(name_of("slow.png"), "delay_ms=1500");
  testing::internal::CaptureStdout();
  auto responder = start(options({slow, input("next.png")}, (m_dir / "out").string()));
  ASSERT_TRUE(wait_until([&] { return !progress().empty(); }));
  for (const char* name : {"pause_upscaling", "resume_upscaling"}) {
    auto steer = std::make_shared<test_support::recording_responder>();
    shell::invoke_call call(name, nlohmann::json::object(), steer);
    std::shared_ptr<shell::app_handle> handle = m_app;
    EXPECT_TRUE(commands::handle_invoke(call, handle));
    EXPECT_EQ(steer->answer_count(), 1) << name << " must answer before handle_invoke returns";
  }
  EXPECT_EQ(responder->answer_count(), 0) << "the slow file is still running";
  auto got = wait_answer(responder);
  m_out = lines_of(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":0,"success":2})"}));
  EXPECT_TRUE(has_line(m_out, "Processing paused"));
  EXPECT_TRUE(has_line(m_out, "Processing resumed"));
}

TEST_F(single_job_test, a_second_start_undoes_the_first_jobs_cancel_and_the_first_to_end_clears_the_flag) {
  const std::string a1 = input("a1.png"), a2 = input("a2.png"), b1 = input("b1.png"), b2 = input("b2.png");
  std::atomic<bool> first_cancelled{false}, second_started{false}, release_second{false};
  // Both jobs send through the same application; the events tell them apart by file name.
  m_app->on_emit([&](std::string_view event, const std::string& payload) {
    if (event != PROGRESS) return;
    if (payload.find(name_of("a1.png")) != std::string::npos) {
      commands::cancel_upscaling();
      first_cancelled = true;
      EXPECT_TRUE(wait_until([&] { return second_started.load(); }));
    } else if (payload.find(name_of("b1.png")) != std::string::npos) {
      second_started = true;
      EXPECT_TRUE(wait_until([&] { return release_second.load(); }));
    }
  });
  testing::internal::CaptureStdout();
  auto first = start(options({a1, a2}, (m_dir / "out1").string()));
  ASSERT_TRUE(wait_until([&] { return first_cancelled.load(); }));
  // The second start resets the shared state to Running, which undoes the first job's cancel
  // before the first job checks the state again.
  auto second = start(options({b1, b2}, (m_dir / "out2").string()));

  auto got1 = wait_answer(first);
  EXPECT_TRUE(got1.resolved);
  // The flag is shared: the first job's end clears it even though the second job is still blocked
  // in its first progress event.
  EXPECT_FALSE(commands::is_processing()) << "the first job to end clears the flag";
  EXPECT_EQ(second->answer_count(), 0) << "while the second still runs";
  release_second = true;
  auto got2 = wait_answer(second);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(got2.resolved);
  // The second start reset the state to running, so the first job's cancel never took effect.
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"skipped":0,"success":2})",
                                                  R"({"failed":0,"skipped":0,"success":2})"}));
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(single_job_test, two_jobs_at_once_both_finish) {
  std::string a = input("a.png");
  std::string b = input("b.png");
  // Each file takes 200 ms, so the two jobs overlap.
  control_file ca(name_of("a.png"), "delay_ms=200");
  control_file cb(name_of("b.png"), "delay_ms=200");
  testing::internal::CaptureStdout();
  auto first = start(options({a, a}, (m_dir / "out1").string()));
  auto second = start(options({b, b}, (m_dir / "out2").string()));
  auto got1 = wait_answer(first);
  auto got2 = wait_answer(second);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(got1.resolved);
  EXPECT_TRUE(got2.resolved);
  // Two files per job give four progress events and two completions in total.
  EXPECT_EQ(progress().size(), 4u);
  EXPECT_EQ(complete().size(), 2u);
  EXPECT_FALSE(commands::is_processing());
}

}  // namespace
