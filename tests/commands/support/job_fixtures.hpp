#pragma once
// Helpers for the job tests: small PNG inputs, control files for the stand-in upscaler laid out
// beside the test executable, names unique to the running test, and a captured run of one job.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/job_state.hpp"
#include "commands/task_commands.hpp"
#include "common/wait_until.hpp"
#include "engine/image_codec.hpp"
#include "platform/exe_path.hpp"
#include "support/test_support.hpp"

namespace job_fixtures {

namespace fs = std::filesystem;

inline void write_png(const fs::path& path, std::uint32_t width = 4, std::uint32_t height = 3) {
  engine::image_buffer image;
  image.width = width;
  image.height = height;
  image.layout = engine::pixel_layout::rgba8;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  fs::create_directories(path.parent_path());
  auto written = engine::encode_image_file(path, engine::image_format::png, image);
  ASSERT_TRUE(written.has_value()) << written.error();
}

// A name prefix unique to the running test: the stand-in's control files are shared by every
// test process of one executable.
inline std::string unique_prefix() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name + "_";
}

inline fs::path control_dir() {
  auto exe = platform::current_exe_path();
  EXPECT_TRUE(exe.has_value());
  return exe.value_or(fs::path("/nonexistent")).parent_path() / "resources" / "models" / "realesr-animevideov3" /
         "stand-in";
}

// Tells the stand-in how to treat an input of this file name ("delay_ms=300", "exit=3\nstderr=x").
class control_file {
 public:
  control_file(const std::string& input_file_name, const std::string& lines)
      : m_path(control_dir() / (input_file_name + ".ctl")) {
    test_support::write_file(m_path, lines + "\n");
  }
  ~control_file() {
    std::error_code ec;
    fs::remove(m_path, ec);
  }
  control_file(const control_file&) = delete;
  control_file& operator=(const control_file&) = delete;

 private:
  fs::path m_path;
};

inline void reset_job_state() {
  commands::set_processing(false);
  commands::set_processing_state(commands::ProcessingState::Running);
}

// Lines of a captured stream.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines) {
    if (l == line) return true;
  }
  return false;
}

inline std::size_t count_lines(const std::vector<std::string>& lines, const std::string& line) {
  std::size_t n = 0;
  for (const auto& l : lines) n += (l == line) ? 1 : 0;
  return n;
}

inline std::vector<std::string> payloads_of(const std::vector<std::pair<std::string, std::string>>& events,
                                            const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [event, payload] : events) {
    if (event == name) out.push_back(payload);
  }
  return out;
}

inline std::string progress_text(const std::string& name, std::uint64_t processed, std::uint64_t total,
                                 const std::string& percentage) {
  nlohmann::json n = name;
  return "{\"current_file\":" + n.dump() + ",\"processed\":" + std::to_string(processed) +
         ",\"total\":" + std::to_string(total) + ",\"percentage\":" + percentage + "}";
}

using test_files::wait_until;

inline const char* const PROGRESS = "upscale-progress";
inline const char* const COMPLETE = "upscale-complete";

// What every job test shares: a fresh job state and fake application, names unique to the test,
// a job run with both output streams captured, and hooks on the progress events.
class job_test : public testing::Test {
 protected:
  void SetUp() override {
    reset_job_state();
    m_prefix = unique_prefix();
    m_app = std::make_shared<test_support::fake_app>(4);
  }
  void TearDown() override { m_app.reset(); }

  std::string name_of(const std::string& name) const { return m_prefix + name; }

  std::shared_ptr<test_support::recording_responder> start_job(test_support::task_fn fn, const std::string& command,
                                                              const nlohmann::json& args) {
    return test_support::start_task(fn, command, args, m_app);
  }

  test_support::answer wait_for(const std::shared_ptr<test_support::recording_responder>& responder,
                                const std::string& command) {
    auto got = responder->wait(std::chrono::seconds(180));
    EXPECT_TRUE(got.has_value()) << command << " did not answer";
    return got.value_or(test_support::answer{false, "<no answer>"});
  }

  // Runs one job to its end; its log lines land in m_out and m_err.
  test_support::answer run_job(test_support::task_fn fn, const std::string& command, const nlohmann::json& args) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto got = wait_for(start_job(fn, command, args), command);
    m_out = lines_of(testing::internal::GetCapturedStdout());
    m_err = lines_of(testing::internal::GetCapturedStderr());
    return got;
  }

  // Calls `action` from inside the job when the progress event number `nth` (0-based) is sent,
  // that is, after the check before that file and before the file is handled.
  void at_progress(std::size_t nth, std::function<void(const std::string& payload)> action) {
    auto count = std::make_shared<std::atomic<std::size_t>>(0);
    m_app->on_emit([count, nth, action](std::string_view event, const std::string& payload) {
      if (event != PROGRESS) return;
      if (count->fetch_add(1) == nth) action(payload);
    });
  }
  void at_progress(std::size_t nth, std::function<void()> action) {
    at_progress(nth, [action](const std::string&) { action(); });
  }

  std::vector<std::string> progress() const { return payloads_of(m_app->events(), PROGRESS); }
  std::vector<std::string> complete() const { return payloads_of(m_app->events(), COMPLETE); }

  test_support::temp_dir m_dir;
  std::string m_prefix;
  std::shared_ptr<test_support::fake_app> m_app;
  std::vector<std::string> m_out;
  std::vector<std::string> m_err;
};

}  // namespace job_fixtures
