/*
 * Runs commands::start_batch_upscaling end to end on real temporary folders and checks its answer,
 * its progress and complete events, its console lines and the files it writes. Each test lays out
 * PNGs with the fixture's name prefix, builds the options object and runs the job through run_job.
 * Hooks such as at_progress and control_file let a test act mid-run or make one file fail. The job
 * shares a processing state with cancel_upscaling and set_processing_state. The last tests call
 * build_work_list and item_output_dir directly to pin down where each result lands.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/batch_job.hpp"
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

// Appended to current_file in the progress event of an item skipped for its size, including one
// that vanished before it was reached.
const std::string OVERSIZED_SUFFIX = " (サイズ超過)";

class batch_job_test : public job_test {
 protected:
  // An image named with the test's prefix inside `folder`; returns its file name.
  std::string image(const fs::path& folder, const std::string& name) {
    write_png(folder / (m_prefix + name));
    return m_prefix + name;
  }

  // Scale 2 and PNG output are fixed; with the default pattern, the item numbered 1 whose name
  // ends in x.png comes out ending in x_1.png.
  nlohmann::json options(const fs::path& parent, const std::vector<std::string>& folders, const fs::path& output,
                         const std::string& pattern = "{original}_{index}") {
    return {{"options",
             {{"parent_folder", parent.string()}, {"folders", folders}, {"scale", 2}, {"output_path", output.string()},
              {"naming_pattern", pattern}, {"output_format", "png"}}}};
  }

  test_support::answer run(const nlohmann::json& args) {
    return run_job(commands::start_batch_upscaling, "start_batch_upscaling", args);
  }
};

TEST_F(batch_job_test, structure_below_the_parent_is_recreated) {
  fs::path p = m_dir / "P";
  std::string x = image(p, "x.png");
  std::string y = image(p / "a", "y.png");
  std::string z = image(p / "a" / "b", "z.png");
  fs::path out = m_dir / "out";
  auto args = options(p, {p.string(), (p / "a").string(), (p / "a" / "b").string()}, out);
  auto got = run(args);
  EXPECT_TRUE(got.resolved) << got.text;
  EXPECT_EQ(got.text, "null");
  EXPECT_TRUE(fs::exists(out / (m_prefix + "x_1.png")));
  EXPECT_TRUE(fs::exists(out / "a" / (m_prefix + "y_2.png")));
  EXPECT_TRUE(fs::exists(out / "a" / "b" / (m_prefix + "z_3.png")));
  // The index counts across the whole batch, not per folder. The percentage is index / total x
  // 100, so the second of three reads 33.333336 after single-precision rounding and the first
  // always reads 0.0.
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text(x, 0, 3, "0.0"), progress_text(y, 1, 3, "33.333336"),
                                                  progress_text(z, 2, 3, "66.66667")}));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":0,"skipped":0,"success":3})"}));
  auto request = commands::read_batch_upscale_options(args["options"]);
  ASSERT_TRUE(request.has_value());
  ASSERT_FALSE(m_out.empty());
  // The first stdout line echoes the parsed options through debug_text.
  EXPECT_EQ(m_out.front(), "Batch upscaling started with options: " + commands::debug_text(*request));
  EXPECT_TRUE(has_line(m_out, "Successfully upscaled: " + z));
  EXPECT_FALSE(commands::is_processing());
}

// Only folders below the parent, judged by whole path components, keep their relative folder; the
// rest, including Pq, are written flat into the output.
TEST_F(batch_job_test, folders_outside_the_parent_go_straight_into_the_output) {
  fs::path p = m_dir / "P";
  fs::create_directories(p);
  std::string inside = image(p / "in", "i.png");
  std::string outside = image(m_dir / "elsewhere", "e.png");
  std::string sibling = image(m_dir / "Pq", "s.png");  // shares a text prefix with P, not a component
  fs::path out = m_dir / "out";
  auto got = run(options(p, {(p / "in").string(), (m_dir / "elsewhere").string(), (m_dir / "Pq").string()}, out));
  EXPECT_TRUE(got.resolved);
  EXPECT_TRUE(fs::exists(out / "in" / (m_prefix + "i_1.png")));
  EXPECT_TRUE(fs::exists(out / (m_prefix + "e_2.png")));
  EXPECT_TRUE(fs::exists(out / (m_prefix + "s_3.png")));
}

TEST_F(batch_job_test, no_images_create_no_output_folder) {
  fs::path p = m_dir / "P";
  test_support::write_file(p / "notes.txt", "x");
  fs::path out = m_dir / "never";
  // Runs once with no folders and once with a folder that holds no images; a fresh fake_app each
  // pass keeps the first pass's events out of the second. The complete event still fires with
  // zeros, and no output folder is made.
  for (const auto& folders : {std::vector<std::string>{}, std::vector<std::string>{p.string()}}) {
    SCOPED_TRACE(folders.size());
    m_app = std::make_shared<test_support::fake_app>(2);
    auto got = run(options(p, folders, out));
    EXPECT_TRUE(got.resolved);
    EXPECT_EQ(got.text, "null");
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":0,"skipped":0,"success":0})"}));
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(batch_job_test, missing_folder_contributes_nothing) {
  fs::path p = m_dir / "P";
  std::string a = image(p / "a", "a.png");
  // A missing folder and a path that names no folder add no items and print no error, so the total
  // is 1.
  auto got = run(options(p, {(p / "gone").string(), (p / "a").string(), (p / "a" / "x.png").string()}, m_dir / "out"));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text(a, 0, 1, "0.0")}));
  EXPECT_TRUE(m_err.empty());
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":0,"skipped":0,"success":1})"}));
}

// Only supported files directly inside the folder count, with extensions compared regardless of
// case. The GIF, the text file, a folder named like a PNG and the subfolder's image are left out.
// A symlink to a PNG counts.
TEST_F(batch_job_test, only_supported_files_directly_inside) {
  fs::path p = m_dir / "P";
  std::string upper = image(p, "a.PNG");
  test_support::write_file(p / (m_prefix + "b.gif"), "GIF89a");
  test_support::write_file(p / (m_prefix + "c.txt"), "text");
  fs::create_directories(p / (m_prefix + "folder.png"));
  image(p / "sub", "deeper.png");
  fs::create_symlink(p / upper, p / (m_prefix + "link.jpg.png"));
  auto got = run(options(p, {p.string()}, m_dir / "out"));
  EXPECT_TRUE(got.resolved);
  std::vector<std::string> names;
  for (const auto& payload : progress()) names.push_back(nlohmann::json::parse(payload)["current_file"]);
  // Sorted because the directory listing order is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{upper, m_prefix + "link.jpg.png"}));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":0,"skipped":0,"success":2})"}));
}

TEST_F(batch_job_test, size_limit_is_inclusive) {
  fs::path p = m_dir / "P";
  std::string at_limit = image(p / "one", "limit.png");
  std::string over = image(p / "two", "over.png");
  // Padding after the PNG's end keeps it decodable; the files are sparse.
  fs::resize_file(p / "one" / at_limit, 52'428'800);
  // 52,428,800 bytes (50 x 1024 x 1024) still passes. One byte more is oversized: that file gets a
  // progress event with the suffix and no output folder.
  fs::resize_file(p / "two" / over, 52'428'801);
  auto got = run(options(p, {(p / "one").string(), (p / "two").string()}, m_dir / "out"));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text(at_limit, 0, 2, "0.0"),
                                                  progress_text(over + OVERSIZED_SUFFIX, 1, 2, "50.0")}));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":1,"skipped":0,"success":1})"}));
  EXPECT_TRUE(has_line(m_out, "Skipped oversized file: " + over + " (exceeds 50MB limit)"));
  EXPECT_FALSE(fs::exists(m_dir / "out" / "two")) << "no folder for an oversized item";
}

// The oversized file holds no image data, yet it is refused for its size alone and still takes
// index 1, so the next results are numbered 2 and 3.
TEST_F(batch_job_test, oversized_first_uses_up_its_index) {
  fs::path p = m_dir / "P";
  test_support::write_file(p / "f1" / "big.png", "");
  fs::resize_file(p / "f1" / "big.png", 52'428'801);
  std::string second = image(p / "f2", "second.png");
  std::string third = image(p / "f3", "third.png");
  fs::path out = m_dir / "out";
  auto got = run(options(p, {(p / "f1").string(), (p / "f2").string(), (p / "f3").string()}, out));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text("big.png (サイズ超過)", 0, 3, "0.0"),
                                                  progress_text(second, 1, 3, "33.333336"),
                                                  progress_text(third, 2, 3, "66.66667")}));
  EXPECT_TRUE(has_line(m_out, "Skipped oversized file: big.png (exceeds 50MB limit)"));
  EXPECT_TRUE(fs::exists(out / "f2" / (m_prefix + "second_2.png")));
  EXPECT_TRUE(fs::exists(out / "f3" / (m_prefix + "third_3.png")));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":1,"skipped":0,"success":2})"}));
}

TEST_F(batch_job_test, folder_given_twice_gives_its_images_twice) {
  fs::path p = m_dir / "P";
  std::string a = image(p, "a.png");
  fs::path out = m_dir / "out";
  // With the pattern "{original}", both copies want the same name, so the second gets " (1)"
  // before the extension.
  auto got = run(options(p, {p.string(), p.string()}, out, "{original}"));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress().size(), 2u);
  EXPECT_TRUE(fs::exists(out / (m_prefix + "a.png")));
  EXPECT_TRUE(fs::exists(out / (m_prefix + "a (1).png")));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":0,"skipped":0,"success":2})"}));
}

TEST_F(batch_job_test, file_deleted_after_listing_counts_as_oversized) {
  fs::path p = m_dir / "P";
  std::string first = image(p / "f1", "first.png");
  std::string doomed = image(p / "f2", "doomed.png");
  fs::path doomed_path = p / "f2" / doomed;
  // The hook on the first progress event deletes the second file, so when that file is reached its
  // size cannot be read and it is counted as oversized.
  at_progress(0, [doomed_path] { fs::remove(doomed_path); });
  auto got = run(options(p, {(p / "f1").string(), (p / "f2").string()}, m_dir / "out"));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text(first, 0, 2, "0.0"),
                                                  progress_text(doomed + OVERSIZED_SUFFIX, 1, 2, "50.0")}));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":1,"skipped":0,"success":1})"}));
}

TEST_F(batch_job_test, japanese_folder_names) {
  fs::path p = m_dir / "写真";
  std::string a = image(p / "旅行" / "京都", "寺.png");
  fs::path out = m_dir / "出力";
  auto got = run(options(p, {(p / "旅行" / "京都").string()}, out));
  EXPECT_TRUE(got.resolved);
  EXPECT_TRUE(fs::exists(out / "旅行" / "京都" / (m_prefix + "寺_1.png")));
  EXPECT_EQ(progress(), (std::vector<std::string>{progress_text(a, 0, 1, "0.0")}));
}

TEST_F(batch_job_test, cancel_counts_every_item_not_reached) {
  fs::path p = m_dir / "P";
  image(p / "f1", "a.png");
  image(p / "f2", "b.png");
  test_support::write_file(p / "f3" / "big.png", "");
  fs::resize_file(p / "f3" / "big.png", 60'000'000);
  // Cancelling during the first progress event still lets that item finish. The two items not
  // reached count as skipped, even the oversized one, and only one progress event is sent.
  at_progress(0, [] { commands::cancel_upscaling(); });
  auto got = run(options(p, {(p / "f1").string(), (p / "f2").string(), (p / "f3").string()}, m_dir / "out"));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress().size(), 1u);
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":0,"skipped":2,"success":1})"}));
  EXPECT_TRUE(has_line(m_out, "Processing cancelled"));
  EXPECT_TRUE(has_line(m_out, "Batch processing cancelled. Skipped 2 files."));
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(batch_job_test, a_cancel_left_from_an_earlier_job_does_not_skip_a_new_batch) {
  fs::path p = m_dir / "P";
  image(p, "a.png");
  image(p, "b.png");
  // A Cancelled state left from before must not leak into a new batch: starting resets it, so both
  // images are processed.
  commands::set_processing_state(commands::ProcessingState::Cancelled);
  auto got = run(options(p, {p.string()}, m_dir / "out"));
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(progress().size(), 2u);
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":0,"oversized":0,"skipped":0,"success":2})"}));
  EXPECT_EQ(commands::processing_state(), commands::ProcessingState::Running);
}

TEST_F(batch_job_test, failing_file_does_not_stop_the_batch) {
  fs::path p = m_dir / "P";
  std::string bad = image(p / "f1", "bad.png");
  std::string good = image(p / "f2", "good.png");
  // The control file asks the upscaler run for bad to exit with 2 and that stderr text; the error
  // goes to stderr, and the batch moves on to good.
  control_file ctl(bad, "exit=2\nstderr=no device");
  auto got = run(options(p, {(p / "f1").string(), (p / "f2").string()}, m_dir / "out"));
  EXPECT_TRUE(got.resolved);
  EXPECT_TRUE(has_line(m_err, "Failed to upscale " + bad + ": Real-ESRGAN failed: no device"));
  EXPECT_EQ(complete(), (std::vector<std::string>{R"({"failed":1,"oversized":0,"skipped":0,"success":1})"}));
}

TEST_F(batch_job_test, output_folder_failure_ends_before_the_progress_event) {
  fs::path p = m_dir / "P";
  image(p / "f1", "a.png");
  image(p / "f2", "b.png");
  fs::path out = m_dir / "out";
  fs::create_directories(out);
  // A plain file where the f2 output folder must go makes creating that folder fail with EEXIST
  // before the second progress event. The job rejects with the OS text, sends no complete event
  // and keeps f1's result.
  test_support::write_file(out / "f2", "a file where a folder should go");
  auto got = run(options(p, {(p / "f1").string(), (p / "f2").string()}, out));
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, platform::os_error_text(EEXIST));
  EXPECT_EQ(progress().size(), 1u);
  EXPECT_TRUE(complete().empty());
  EXPECT_TRUE(fs::exists(out / "f1" / (m_prefix + "a_1.png"))) << "earlier results stay";
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(batch_job_test, output_path_with_a_nul_after_an_existing_folder_ends_early) {
  fs::path p = m_dir / "P";
  image(p, "a.png");
  fs::path out = m_dir / "out";
  fs::create_directories(out);
  // std::string("\0x", 2) appends a NUL and an x; the job rejects with EINVAL's text before any
  // progress and leaves the existing folder empty.
  auto got = run(options(p, {p.string()}, out.string() + std::string("\0x", 2)));
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, "Invalid argument (os error 22)");
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(complete().empty());
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(batch_job_test, failed_progress_event_ends_early) {
  fs::path p = m_dir / "P";
  test_support::write_file(p / "f1" / "big.png", "");
  fs::resize_file(p / "f1" / "big.png", 60'000'000);
  image(p / "f2", "b.png");
  // Emitting fails from the first event on; even the oversized item's failed progress event ends
  // the job with that text, before any folder is made.
  m_app->fail_emit_from(0, "closed");
  auto got = run(options(p, {(p / "f1").string(), (p / "f2").string()}, m_dir / "out"));
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, "closed");
  EXPECT_TRUE(m_app->events().empty());
  EXPECT_FALSE(fs::exists(m_dir / "out"));
  EXPECT_FALSE(commands::is_processing());
}

TEST_F(batch_job_test, unreadable_options_are_rejected) {
  // Options without parent_folder are rejected before anything is logged.
  auto got = run({{"options", {{"scale", 4}}}});
  EXPECT_FALSE(got.resolved);
  EXPECT_EQ(got.text, "invalid args `options` for command `start_batch_upscaling`: missing field `parent_folder`");
  EXPECT_TRUE(m_out.empty());
}

// Relative folders follow whole components: "a" and "ab" each keep their own name, Pa lies outside
// P, and P itself gives an empty rel_dir. Items keep the order of the folder list, and a WebP
// image counts too.
TEST(build_work_list, relative_dirs_by_whole_components) {
  test_support::temp_dir dir;
  fs::path p = dir / "P";
  write_png(p / "a" / "x.png");
  write_png(p / "ab" / "y.png");
  write_png(dir / "Pa" / "z.png");
  write_png(p / "w.webp");
  auto items = commands::build_work_list(p, {(p / "a").string(), (p / "ab").string(), (dir / "Pa").string(), p.string()});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].rel_dir, fs::path("a"));
  EXPECT_EQ(items[0].file_path, p / "a" / "x.png");
  EXPECT_EQ(items[1].rel_dir, fs::path("ab"));
  EXPECT_TRUE(items[2].rel_dir.empty());
  EXPECT_TRUE(items[3].rel_dir.empty());
  // item_output_dir joins the base with rel_dir, or gives the base alone when rel_dir is empty.
  EXPECT_EQ(commands::item_output_dir("/o", items[0]), fs::path("/o/a"));
  EXPECT_EQ(commands::item_output_dir("/o", items[3]), fs::path("/o"));
}

// Any ".." in a folder, even one that returns below the parent, sends results flat into the base,
// and so does an empty parent. A "." is dropped, so p/./a still maps to a.
TEST(build_work_list, results_never_leave_the_output_base) {
  test_support::temp_dir dir;
  write_png(dir / "p" / "a" / "x.png");
  write_png(dir / "q" / "y.png");
  const fs::path p = dir / "p";
  const struct {
    fs::path parent;
    fs::path folder;
    fs::path rel_dir;
  } cases[] = {
      {"", p / "a", ""},                           // empty parent: the absolute folder stays whole
      {p, p / ".." / "q", ""},                     // climbs out of the parent
      {p, p / "a" / ".." / ".." / "q", ""},        // climbs out further down
      {p, p / "a" / ".." / "a", ""},               // any ".." counts, even one that comes back
      {p, p / "." / "a", "a"},                     // "." stays below the base
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    auto items = commands::build_work_list(c.parent, {c.folder.string()});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].rel_dir, c.rel_dir);
    EXPECT_EQ(commands::item_output_dir("/o", items[0]), c.rel_dir.empty() ? fs::path("/o") : "/o" / c.rel_dir);
  }
}

}  // namespace
