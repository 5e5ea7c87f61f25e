// File safety over many random jobs: random files of the user's in the output folder (named like
// outputs and temporary files), random inputs, patterns and formats, and some upscaler faults.
// Afterwards no file of the user's has changed, every success is a new decodable file inside the
// output folder, a run that fully succeeds leaves no temporary file, and the counts add up.
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/task_commands.hpp"
#include "engine/upscale_run.hpp"
#include "hardening_support.hpp"
#include "support/job_fixtures.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace job_fixtures;

namespace {

constexpr int JOBS_PER_SHARD = 50;

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

class file_safety_test : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    reset_job_state();
    m_prefix = unique_prefix();
  }

  // The user's files: names the job would pick for its outputs or temporary files, some of them
  // valid images, some not, and a folder named like an output.
  void seed_output_folder(std::mt19937& random, const fs::path& out) {
    fs::create_directories(out);
    const std::vector<std::string> names = {
        "photo_temp.png", "photo_2x (1).png", "photo_2x.png",  "photo_2x.jpg",     "photo.png",
        "photo_temp-1.png", "photo_temp.jpg", "unnamed.png",   "photo_4x.webp",    "photo_2x (2).png",
        "001_photo.png",  "photo_temp.webp",  "photo (1).png", "scan_2x.png",      "photo_2x.webp"};
    for (const auto& name : names) {
      if (random() % 3 != 0) continue;
      const fs::path path = out / (m_prefix + name);
      switch (random() % 3) {
        case 0: write_png(path, 3, 2); break;
        case 1: test_support::write_file(path, "user bytes " + std::to_string(random())); break;
        default: test_support::write_file(path, std::string(random() % 64, static_cast<char>(random())));
      }
    }
    if (random() % 4 == 0 && !fs::exists(out / (m_prefix + "photo_2x.png")))
      fs::create_directories(out / (m_prefix + "photo_2x.png"));
  }

  // One to four inputs, several of the same file name in different folders.
  std::vector<std::string> make_inputs(std::mt19937& random, const fs::path& root) {
    const std::vector<std::string> names = {"photo.png", "photo.jpg", "photo.webp", "photo.PNG", "photo.jpeg",
                                            "scan.png", "{scale}.png"};
    std::vector<std::string> files;
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      const std::string name = m_prefix + pick(random, names);
      const fs::path path = root / ("in" + std::to_string(i % 2)) / name;
      if (!fs::exists(path)) {
        const auto format = engine::format_for_path(path);
        fs::create_directories(path.parent_path());
        engine::image_buffer image;
        image.width = 4 + static_cast<std::uint32_t>(random() % 5);
        image.height = 3 + static_cast<std::uint32_t>(random() % 4);
        image.pixels.resize(std::size_t{image.width} * image.height * 4);
        for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
        auto written = engine::encode_image_file(path, *format, image);
        EXPECT_TRUE(written.has_value()) << written.error();
      }
      files.push_back(path.string());
    }
    return files;
  }

  std::string m_prefix;
};

TEST_P(file_safety_test, random_jobs_never_touch_user_files) {
  std::mt19937 random(static_cast<std::uint32_t>(20240601 + GetParam()));
  const std::vector<std::string> patterns = {"{original}_{scale}", "{original}", "{original}_temp",
                                             "{index:3}_{original}", "...", "", "{original}_{scale} (1)",
                                             "a/../{original}", "{date}_{index}", "{INDEX}", "photo_temp"};
  const std::vector<std::string> formats = {"original", "png", "jpg", "webp", "jpeg", "PNG"};
  const std::vector<std::string> faults = {"truncate=1", "exit=3\nstderr=model error", "no_output=1", "signal=15",
                                           "size=9x2"};
  int total_success = 0, total_failed = 0;

  for (int job = 0; job < JOBS_PER_SHARD; ++job) {
    SCOPED_TRACE("job " + std::to_string(job));
    test_support::temp_dir dir;
    const fs::path out = dir / "out";
    seed_output_folder(random, out);
    const auto files = make_inputs(random, dir.path());
    const std::string pattern = pick(random, patterns);
    const std::string format = pick(random, formats);
    // Sometimes one input's upscaler run goes wrong.
    std::optional<control_file> fault;
    if (random() % 3 == 0) fault.emplace(fs::path(pick(random, files)).filename().string(), pick(random, faults));
    const auto before = hardening::take_snapshot(out);
    std::set<std::string> claimed;
    int success = 0, failed = 0;

    if (job % 2 == 0) {
      // Straight through the engine, where each success names its file.
      const engine::UpscaleJob request{out, pattern, format, static_cast<std::uint8_t>(random() % 2 ? 2 : 4)};
      testing::internal::CaptureStdout();
      for (std::size_t i = 0; i < files.size(); ++i) {
        auto result = engine::upscale_image_file(request, files[i], i + 1);
        if (!result) {
          ++failed;
          continue;
        }
        ++success;
        const fs::path made = *result;
        EXPECT_EQ(fs::canonical(made.parent_path()), fs::canonical(out)) << made;
        const std::string name = made.filename().string();
        EXPECT_EQ(before.count(name), 0u) << "a success took a user's name: " << name;
        EXPECT_TRUE(claimed.insert(name).second) << "two successes share " << name;
        EXPECT_TRUE(fs::is_regular_file(made)) << made;
        EXPECT_TRUE(hardening::decodes(made)) << "claimed success does not decode: " << made;
      }
      testing::internal::GetCapturedStdout();
    } else {
      // As the page starts it; the answer, the counts and the log lines must agree.
      auto app = std::make_shared<test_support::fake_app>(2);
      nlohmann::json args = {{"options",
                              {{"files", files}, {"scale", 2}, {"output_path", out.string()},
                               {"naming_pattern", pattern}, {"output_format", format}}}};
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      auto got = test_support::run_task(commands::start_upscaling, "start_upscaling", args, app);
      const auto out_lines = lines_of(testing::internal::GetCapturedStdout());
      const auto err_lines = lines_of(testing::internal::GetCapturedStderr());
      EXPECT_EQ(got.text, "null");
      const auto completes = payloads_of(app->events(), "upscale-complete");
      ASSERT_EQ(completes.size(), 1u);
      const auto counts = nlohmann::json::parse(completes.front());
      success = counts["success"].get<int>();
      failed = counts["failed"].get<int>();
      EXPECT_EQ(counts["skipped"].get<int>(), 0);
      std::size_t success_lines = 0, failure_lines = 0;
      for (const auto& line : out_lines) success_lines += line.rfind("Successfully upscaled: ", 0) == 0;
      for (const auto& line : err_lines) failure_lines += line.rfind("Failed to upscale ", 0) == 0;
      EXPECT_EQ(success_lines, static_cast<std::size_t>(success));
      EXPECT_EQ(failure_lines, static_cast<std::size_t>(failed));
      // Every success left a new file that decodes.
      const auto after = hardening::take_snapshot(out);
      int decodable = 0;
      for (const auto& name : hardening::new_files(before, after)) decodable += hardening::decodes(out / name);
      EXPECT_GE(decodable, success);
    }

    EXPECT_EQ(success + failed, static_cast<int>(files.size()));
    hardening::expect_unchanged(before, out);
    const auto after = hardening::take_snapshot(out);
    if (failed == 0) {
      // Nothing but the results: no temporary file stays behind after a success.
      for (const auto& name : hardening::new_files(before, after))
        EXPECT_TRUE(hardening::decodes(out / name)) << "left behind: " << name;
      if (job % 2 == 0) {
        EXPECT_EQ(hardening::new_files(before, after).size(), claimed.size());
      }
    }
    total_success += success;
    total_failed += failed;
  }
  // The seeded jobs cover both outcomes.
  EXPECT_GT(total_success, 0);
  EXPECT_GT(total_failed, 0);
}

INSTANTIATE_TEST_SUITE_P(shards, file_safety_test, testing::Range(0, 4));

}  // namespace
