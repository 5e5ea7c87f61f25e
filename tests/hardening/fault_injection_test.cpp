// Whole jobs under injected faults: the output folder replaced or made read-only between files, a
// full disk, an upscaler that is killed, writes half a PNG or the wrong size, or hangs, and inputs
// that vanish or change after the listing. Each run must end with its message and counts, leave
// every file of the user's as it was, and never count a success whose output does not decode.
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "commands/job_state.hpp"
#include "commands/task_commands.hpp"
#include "hardening_support.hpp"
#include "platform/os_error.hpp"
#include "support/job_fixtures.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace job_fixtures;

namespace {


// Builds the completion payload text for exact string comparison, so the key order and the absence
// of spaces must match the emitted JSON; for example, complete_text(2, 0, 1) gives
// {"failed":2,"skipped":0,"success":1}.
std::string complete_text(int failed, int skipped, int success) {
  return "{\"failed\":" + std::to_string(failed) + ",\"skipped\":" + std::to_string(skipped) +
         ",\"success\":" + std::to_string(success) + "}";
}

// Does a prefix test, not a search, because rfind with position 0 can only match at the start;
// this is used where the tail of a failure line is operating-system text that the test cannot
// predict.
bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& line : lines)
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

// Fixture for whole jobs: inputs go under m_dir/in, names pass through name_of and m_prefix, and
// the job's stdout and stderr lines arrive in m_out and m_err for the checks.
class fault_injection_test : public job_test {
 protected:
  fs::path input_path(const std::string& name) const { return m_dir / "in" / name_of(name); }
  std::string input(const std::string& name) {
    // Each input is a small 6x5 PNG, so an undisturbed run scales it to 12x10 at scale 2.
    write_png(input_path(name), 6, 5);
    return input_path(name).string();
  }

  // Files of the user's in the output folder, named like the outputs and temporary files a job
  // would make.
  void seed_user_files(const fs::path& out) {
    fs::create_directories(out);
    test_support::write_file(out / "notes.txt", "the user's notes\n");
    // Takes exactly the name the pattern {original}_{scale} gives input a at scale 2, so a's
    // result must be numbered instead of overwriting this file.
    test_support::write_file(out / (m_prefix + "a_2x.png"), "not even an image, but the user's");
    test_support::write_file(out / (m_prefix + "b_temp.png"), "user's temp-named file");
    // A user's file named like the first de-duplicated name for c, so numbering must also step
    // past files the job did not make.
    test_support::write_file(out / (m_prefix + "c_2x (1).png"), "user's numbered file");
    write_png(out / (m_prefix + "keep.png"), 3, 3);
  }

  // Request for start_upscaling with a fixed scale of 2; the format and naming pattern default to
  // keeping the input's format and appending the scale.
  nlohmann::json single(const std::vector<std::string>& files, const fs::path& out,
                        const std::string& format = "original", const std::string& pattern = "{original}_{scale}") {
    return {{"options",
             {{"files", files}, {"scale", 2}, {"output_path", out.string()}, {"naming_pattern", pattern},
              {"output_format", format}}}};
  }

  test_support::answer run_single(const nlohmann::json& args) {
    return run_job(commands::start_upscaling, "start_upscaling", args);
  }

  // Each success line names an input whose output (pattern "{original}_{scale}") decodes: the
  // first name of the de-duplication that was not the user's.
  void expect_successes_decode(const fs::path& out, const hardening::snapshot& before,
                               const std::vector<std::string>& names, const std::string& extension = "png") {
    for (const auto& name : names) {
      // Inputs without a success line are not checked, so failed inputs need no output file.
      if (!has_line(m_out, "Successfully upscaled: " + name_of(name + ".png"))) continue;
      const std::string stem = m_prefix + name + "_2x";
      std::string file = stem + "." + extension;
      // Repeats the de-duplication walk against the snapshot taken before the run: for a, a_2x.png
      // is the user's, so the loop moves to a_2x (1).png; for c, c_2x.png is free, so the user's
      // c_2x (1).png is never reached.
      for (int n = 1; before.count(file) != 0; ++n) file = stem + " (" + std::to_string(n) + ")." + extension;
      EXPECT_TRUE(hardening::decodes(out / file)) << "claimed success does not decode: " << file;
    }
  }
};

TEST_F(fault_injection_test, output_folder_replaced_by_a_file_between_files) {
  const fs::path out = m_dir / "out";
  const fs::path moved = m_dir / "out-moved";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  // The swap happens after a's result is written, so a stays in the moved folder while b and c
  // find a plain file at the output path.
  at_progress(1, [&](const std::string&) {
    fs::rename(out, moved);
    test_support::write_file(out, "a file where the folder was");
  });

  auto got = run_single(single({input("a.png"), input("b.png"), input("c.png")}, out));
  EXPECT_TRUE(got.resolved) << got.text;
  EXPECT_EQ(got.text, "null");
  // The job still ends normally, with one completion event: a succeeded, and b and c failed.
  EXPECT_EQ(complete(), std::vector<std::string>{complete_text(2, 0, 1)});
  EXPECT_TRUE(has_line_starting(m_err, "Failed to upscale " + name_of("b.png") + ": Real-ESRGAN failed: "));
  EXPECT_TRUE(has_line_starting(m_err, "Failed to upscale " + name_of("c.png") + ": Real-ESRGAN failed: "));
  // The file that replaced the folder must not have been written to or removed by the later files.
  EXPECT_EQ(hardening::read_all(out), "a file where the folder was");
  // Every seeded file of the user's is checked in its new location, since the folder was moved
  // rather than copied.
  hardening::expect_unchanged(before, moved);
  // The first result was made before the swap; the user's own a_2x.png pushed it to "(1)".
  EXPECT_TRUE(hardening::decodes(moved / (m_prefix + "a_2x (1).png")));
  // The processing flag is cleared after a run with failures, as well as after a clean one.
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(fault_injection_test, batch_output_folder_replaced_by_a_file_ends_the_job) {
  const fs::path parent = m_dir / "in";
  input("a.png");
  input("b.png");
  const fs::path out = m_dir / "out";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  const fs::path moved = m_dir / "out-moved";
  // Index 0 here, compared with 1 in the single-file job, so the swap happens as the first batch
  // item starts.
  at_progress(0, [&](const std::string&) {
    fs::rename(out, moved);
    test_support::write_file(out, "a file where the folder was");
  });
  nlohmann::json args = {{"options",
                          {{"parent_folder", parent.string()}, {"folders", {parent.string()}}, {"scale", 2},
                           {"output_path", out.string()}, {"naming_pattern", "{original}_{scale}"},
                           {"output_format", "original"}}}};
  auto got = run_job(commands::start_batch_upscaling, "start_batch_upscaling", args);

  // The folder of the second item cannot be made: the I/O error's text alone, no completion.
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, platform::os_error_text(EEXIST));
  // The job ends with an error answer instead of a completion event, so complete() stays empty.
  EXPECT_TRUE(complete().empty());
  // The flag is cleared even on this rejected path.
  EXPECT_FALSE(commands::is_processing());
  EXPECT_EQ(hardening::read_all(out), "a file where the folder was");
  hardening::expect_unchanged(before, moved);
}

TEST_F(fault_injection_test, output_folder_turns_read_only_between_files) {
  const fs::path out = m_dir / "out";
  // A separate 16 MiB (16 << 20 bytes) filesystem at the output path, so it can later be remounted
  // read-only without touching anything else.
  hardening::small_tmpfs disk(out, 16 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error() << "); read-only case not run";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  // Atomic because the progress callback writes it and the test body reads it after the job.
  std::atomic<bool> read_only{false};
  at_progress(1, [&](const std::string&) { read_only = disk.make_read_only(); });

  auto got = run_single(single({input("a.png"), input("b.png"), input("c.png")}, out, "webp"));
  // Without a read-only remount the later expectations would test nothing, so the test stops here.
  ASSERT_TRUE(read_only) << "remounting read-only failed";
  EXPECT_EQ(got.text, "null");
  EXPECT_EQ(complete(), std::vector<std::string>{complete_text(2, 0, 1)});
  EXPECT_TRUE(has_line_starting(m_err, "Failed to upscale " + name_of("b.png") + ": Real-ESRGAN failed: "));
  EXPECT_TRUE(has_line_starting(m_err, "Failed to upscale " + name_of("c.png") + ": Real-ESRGAN failed: "));
  // Going read-only mid-run must not disturb the seeded files, which were written while the folder
  // was writable.
  hardening::expect_unchanged(before, out);
  expect_successes_decode(out, before, {"a", "b", "c"}, "webp");
  EXPECT_TRUE(has_line(m_out, "Successfully upscaled: " + name_of("a.png")));
}

// The full-disk case, run once for each output format given by the parameter.
class full_disk_test : public fault_injection_test, public testing::WithParamInterface<const char*> {};

TEST_P(full_disk_test, no_success_without_a_decodable_file) {
  const std::string format = GetParam();
  const fs::path out = m_dir / "out";
  // Only 160 KiB (160 << 10 = 163,840 bytes), so the disk fills during the run.
  hardening::small_tmpfs disk(out, 160 << 10);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error() << "); full-disk case not run";
  seed_user_files(out);
  // Leaves room for about one and a half results.
  test_support::write_file(out / "big-user-file.bin", std::string(100 << 10, 'u'));
  const auto before = hardening::take_snapshot(out);
  std::vector<std::string> files;
  for (const char* name : {"a", "b", "c", "d"}) {
    // The last argument is the first letter's character code, so each of the four inputs gets a
    // different value.
    hardening::write_noise_image(input_path(std::string(name) + ".png"), 48, 48, static_cast<std::uint32_t>(name[0]));
    files.push_back(input_path(std::string(name) + ".png").string());
  }

  auto got = run_single(single(files, out, format));
  EXPECT_EQ(got.text, "null");
  ASSERT_EQ(complete().size(), 1u);
  const auto counts = nlohmann::json::parse(complete().front());
  // Each input is either a success or a failure, and nothing on a full disk counts as skipped.
  EXPECT_EQ(counts["success"].get<int>() + counts["failed"].get<int>(), 4);
  EXPECT_GE(counts["failed"].get<int>(), 1) << "four results cannot fit";
  EXPECT_EQ(counts["skipped"].get<int>(), 0);
  for (const char* name : {"a", "b", "c", "d"}) {
    const std::string input_name = name_of(std::string(name) + ".png");
    // EXPECT_NE on two bools requires exactly one of the two lines for each input: a success line
    // without a failure line, or the reverse.
    EXPECT_NE(has_line(m_out, "Successfully upscaled: " + input_name),
              has_line_starting(m_err, "Failed to upscale " + input_name + ": "))
        << input_name;
  }
  hardening::expect_unchanged(before, out);
  // The inputs are PNGs, so "original" means a .png result.
  expect_successes_decode(out, before, {"a", "b", "c", "d"}, format == "original" ? "png" : format);
}

INSTANTIATE_TEST_SUITE_P(formats, full_disk_test, testing::Values("original", "png", "jpg", "webp"));

TEST_F(fault_injection_test, upscaler_killed_by_a_signal) {
  const fs::path out = m_dir / "out";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  // The upscaler run for b is told to die by signal 9, while a and c run normally.
  control_file control(name_of("b.png"), "signal=9");
  auto got = run_single(single({input("a.png"), input("b.png"), input("c.png")}, out, "jpg"));
  EXPECT_EQ(got.text, "null");
  EXPECT_EQ(complete(), std::vector<std::string>{complete_text(1, 0, 2)});
  // The full line is compared here, including the signal number the upscaler died by.
  EXPECT_TRUE(has_line(m_err, "Failed to upscale " + name_of("b.png") + ": Real-ESRGAN failed: terminated by signal 9"));
  hardening::expect_unchanged(before, out);
  expect_successes_decode(out, before, {"a", "b", "c"}, "jpg");
}

TEST_F(fault_injection_test, upscaler_writes_half_a_png) {
  const fs::path out = m_dir / "out";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  // Both truncation controls exist for the whole test; each input only reaches the upscaler in its
  // own run.
  control_file control_b(name_of("b.png"), "truncate=1");
  control_file control_c(name_of("c.png"), "truncate=1");
  // b is saved in place, c goes through the conversion route.
  auto in_place = run_single(single({input("a.png"), input("b.png")}, out, "original"));
  EXPECT_EQ(in_place.text, "null");
  // On the in-place route a truncated PNG is caught when it is opened for the watermark.
  EXPECT_TRUE(has_line_starting(m_err, "Failed to upscale " + name_of("b.png") + ": Failed to open image for watermark: "));
  auto first_err = m_err;
  auto converted = run_single(single({input("c.png")}, out, "webp"));
  EXPECT_EQ(converted.text, "null");
  EXPECT_TRUE(has_line_starting(m_err, "Failed to upscale " + name_of("c.png") + ": Failed to open image for conversion: "));
  // complete() gathers the events from both runs in order: one success and one failure first, then
  // c's lone failure.
  EXPECT_EQ(complete(), (std::vector<std::string>{complete_text(1, 0, 1), complete_text(1, 0, 0)}));
  // The failed conversion leaves no partial webp under the name c would have had.
  EXPECT_FALSE(fs::exists(out / (m_prefix + "c_2x.webp")));
  hardening::expect_unchanged(before, out);
  // Only the first run's inputs are checked, with the default png extension.
  expect_successes_decode(out, before, {"a", "b"});
}

TEST_F(fault_injection_test, upscaler_writes_the_wrong_size) {
  const fs::path out = m_dir / "out";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  control_file control(name_of("b.png"), "size=401x57");
  auto got = run_single(single({input("a.png"), input("b.png")}, out, "jpg"));
  EXPECT_EQ(got.text, "null");
  // A wrong size is not a failure; both inputs count as successes.
  EXPECT_EQ(complete(), std::vector<std::string>{complete_text(0, 0, 2)});
  auto result = engine::decode_image_file(out / (m_prefix + "b_2x.jpg"));
  ASSERT_TRUE(result.has_value()) << result.error();
  // The result keeps the size the upscaler wrote, 401x57, rather than 12x10, twice the 6x5 input.
  EXPECT_EQ(result->width, 401u);
  EXPECT_EQ(result->height, 57u);
  hardening::expect_unchanged(before, out);
}

TEST_F(fault_injection_test, hanging_upscaler_keeps_steering_answering_and_cancel_waits_for_the_file) {
  const fs::path out = m_dir / "out";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  // a's upscaler run is held for 1500 ms, so the steering commands are sent while a file is in
  // work.
  control_file control(name_of("a.png"), "delay_ms=1500");
  // Output is captured here by hand because start_task returns at once, and the lines are
  // collected after the answer.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto responder = test_support::start_task(commands::start_upscaling, "start_upscaling",
                                            single({input("a.png"), input("b.png"), input("c.png")}, out), m_app);
  // The first progress event shows the job has started on a.
  ASSERT_TRUE(wait_until([&] { return !payloads_of(m_app->events(), PROGRESS).empty(); }));
  // The first file is in the upscaler now; every steering command answers at once.
  for (const char* name : {"pause_upscaling", "resume_upscaling", "cancel_upscaling", "is_free_version"}) {
    auto steering = std::make_shared<test_support::recording_responder>();
    shell::invoke_call call(name, nlohmann::json::object(), steering);
    std::shared_ptr<shell::app_handle> app = m_app;
    EXPECT_TRUE(commands::handle_invoke(call, app)) << name;
    // A count of one right after handle_invoke returns shows the answer came during the call
    // itself, not later from the job.
    ASSERT_EQ(steering->answer_count(), 1) << name << " did not answer inline";
    auto answer = steering->wait(1s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->resolved) << name;
    // is_free_version answers "true"; the other three commands answer "null".
    EXPECT_EQ(answer->text, std::string(name) == "is_free_version" ? "true" : "null") << name;
  }
  // The 120 s limit only bounds a hang; the job should end soon after a's 1500 ms delay.
  auto got = responder->wait(120s);
  m_out = lines_of(testing::internal::GetCapturedStdout());
  m_err = lines_of(testing::internal::GetCapturedStderr());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->text, "null");
  // The cancel takes effect after the running file, which still counts.
  EXPECT_EQ(complete(), std::vector<std::string>{complete_text(0, 2, 1)});
  // Only one progress event, for a; b and c are skipped without starting.
  EXPECT_EQ(payloads_of(m_app->events(), PROGRESS).size(), 1u);
  for (const char* line : {"Processing paused", "Processing resumed", "Processing cancelled",
                           "Processing cancelled. Skipped 2 files."})
    EXPECT_TRUE(has_line(m_out, line)) << line;
  hardening::expect_unchanged(before, out);
  expect_successes_decode(out, before, {"a"});
}

TEST_F(fault_injection_test, input_deleted_or_replaced_after_the_request) {
  const fs::path out = m_dir / "out";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  std::vector<std::string> files = {input("a.png"), input("b.png"), input("c.png"), input("d.png")};
  // The changes happen after the file list was sent, as the first file starts.
  at_progress(0, [&](const std::string&) {
    fs::remove(input_path("b.png"));
    test_support::write_file(input_path("c.png"), "no longer an image");
    // d now points at a file of the user's in the output folder; reading it must not change it.
    fs::remove(input_path("d.png"));
    fs::create_symlink(out / (m_prefix + "keep.png"), input_path("d.png"));
  });
  auto got = run_single(single(files, out));
  EXPECT_EQ(got.text, "null");
  // a and d succeed; b (missing) and c (not an image) fail.
  EXPECT_EQ(complete(), std::vector<std::string>{complete_text(2, 0, 2)});
  // The full line is compared, and it ends with the input path exactly as it was sent.
  EXPECT_TRUE(has_line(m_err, "Failed to upscale " + name_of("b.png") + ": Input file not found: " + files[1]));
  EXPECT_TRUE(has_line_starting(m_err, "Failed to upscale " + name_of("c.png") + ": Real-ESRGAN failed: "));
  EXPECT_TRUE(has_line(m_out, "Successfully upscaled: " + name_of("d.png")));
  hardening::expect_unchanged(before, out);
  // d's result is d_2x.png, made from the user's keep.png through the link; expect_unchanged above
  // shows keep.png itself was left as it was.
  expect_successes_decode(out, before, {"d"});
}

TEST_F(fault_injection_test, batch_input_deleted_after_the_listing_counts_as_oversized) {
  const fs::path parent = m_dir / "in";
  for (const char* name : {"a.png", "b.png", "c.png"}) input(name);
  const fs::path out = m_dir / "out";
  seed_user_files(out);
  const auto before = hardening::take_snapshot(out);
  // The listing order is the system's: delete every other listed input when the first one starts.
  at_progress(0, [&](const std::string& payload) {
    // The progress payload names the file that has started, and only the other two inputs are
    // deleted.
    const auto current = nlohmann::json::parse(payload)["current_file"].get<std::string>();
    for (const char* name : {"a.png", "b.png", "c.png"})
      if (name_of(name) != current) fs::remove(input_path(name));
  });
  nlohmann::json args = {{"options",
                          {{"parent_folder", parent.string()}, {"folders", {parent.string()}}, {"scale", 2},
                           {"output_path", out.string()}, {"naming_pattern", "{original}_{scale}"},
                           {"output_format", "png"}}}};
  auto got = run_job(commands::start_batch_upscaling, "start_batch_upscaling", args);
  EXPECT_EQ(got.text, "null");
  // The batch completion carries an extra "oversized" key, so the expected text is written out
  // instead of built by complete_text.
  EXPECT_EQ(complete(), std::vector<std::string>{R"({"failed":0,"oversized":2,"skipped":0,"success":1})"});
  hardening::expect_unchanged(before, out);
}

TEST_F(fault_injection_test, nul_in_the_pattern_or_path_never_names_a_users_file) {
  const fs::path out = m_dir / "out";
  seed_user_files(out);
  // A file the cut-off name would hit.
  test_support::write_file(out / (m_prefix + "a"), "user's file without extension");
  const auto before = hardening::take_snapshot(out);
  const std::string a = input("a.png");
  // The second input is a's path with a NUL and ".jpg" after it, and the pattern has a NUL inside
  // it.
  auto got = run_single(single({a, a + std::string(1, '\0') + ".jpg"}, out, "original",
                               std::string("{original}") + '\0' + "x"));
  EXPECT_EQ(got.text, "null");
  // The input containing a NUL fails; a itself succeeds.
  EXPECT_EQ(complete(), std::vector<std::string>{complete_text(1, 0, 1)});
  // The NUL in the pattern ends up as an underscore, giving a_x.png, not a name cut short to the
  // user's file.
  EXPECT_TRUE(hardening::decodes(out / (m_prefix + "a_x.png")));
  hardening::expect_unchanged(before, out);
}

}  // namespace
