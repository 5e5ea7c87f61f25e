#pragma once
// Helpers for the job tests: small PNG inputs, control files for the stand-in upscaler laid out
// beside the test executable, names unique to the running test, and a captured run of one job.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/job_state.hpp"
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

// Waits until `pred` holds (polling); false after the time-out.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace job_fixtures
