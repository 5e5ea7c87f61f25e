#pragma once
// Fixtures for the engine tests: a fresh temporary folder per test and small generated images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "engine/image_codec.hpp"
#include "platform/process.hpp"

namespace engine_test {

using temp_folder = test_files::temp_dir;

// A picture with smooth gradients and some texture, so codecs behave as on real content.
inline engine::image_buffer make_image(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255) {
  engine::image_buffer image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = static_cast<std::uint8_t>(128.0 + 100.0 * std::sin(x / 5.0) * std::cos(y / 7.0));
      p[3] = alpha;
    }
  return image;
}

inline void write_image(const std::filesystem::path& path, engine::image_format format,
                        const engine::image_buffer& image) {
  auto written = engine::encode_image_file(path, format, image);
  ASSERT_TRUE(written) << written.error();
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Files written for one call of ImageMagick's identify, which must read every one, warnings
// counted as errors, at its size.
class identify_batch {
 public:
  void add(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::uint32_t width,
           std::uint32_t height) {
    write_bytes(path, bytes);
    m_args.push_back(path.string());
    m_sizes += std::to_string(width) + " " + std::to_string(height) + "\n";
  }
  void expect_all_read() const {
    auto run = platform::run_captured("/usr/bin/identify", m_args);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->exited && run->exit_code == 0) << run->standard_error;
    EXPECT_EQ(run->standard_output, m_sizes);
  }

 private:
  std::vector<std::string> m_args = {"-regard-warnings", "-format", "%w %h\n"};
  std::string m_sizes;
};

}  // namespace engine_test
