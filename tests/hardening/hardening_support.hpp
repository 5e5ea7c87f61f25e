#pragma once
// Helpers for the hardening tests: exact snapshots of a folder's files, a decodability check,
// noisy PNG inputs that compress badly, and a size-limited tmpfs that can turn read-only.
#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/image_codec.hpp"

namespace hardening {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file below `root` (relative path -> bytes); folders and links are not followed.
using snapshot = std::map<std::string, std::string>;
inline snapshot take_snapshot(const fs::path& root) {
  snapshot files;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files[fs::relative(it->path(), root).string()] = read_all(it->path());
  }
  return files;
}

// Every file of `before` is still there with the same bytes.
inline void expect_unchanged(const snapshot& before, const fs::path& root) {
  for (const auto& [name, bytes] : before) {
    const fs::path path = root / name;
    ASSERT_TRUE(fs::is_regular_file(path)) << "user file gone: " << name;
    EXPECT_TRUE(read_all(path) == bytes) << "user file changed: " << name;
  }
}

// Files of `after` that were not in `before`.
inline std::vector<std::string> new_files(const snapshot& before, const snapshot& after) {
  std::vector<std::string> names;
  for (const auto& entry : after)
    if (before.count(entry.first) == 0) names.push_back(entry.first);
  return names;
}

inline bool decodes(const fs::path& path) { return engine::decode_image_file(path).has_value(); }

// Random pixels: the PNG stays about as large as the raw RGBA data.
inline void write_noise_image(const fs::path& path, std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                              engine::image_format format = engine::image_format::png) {
  engine::image_buffer image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height * 4);
  std::mt19937 random(seed);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  fs::create_directories(path.parent_path());
  auto written = engine::encode_image_file(path, format, image);
  ASSERT_TRUE(written.has_value()) << written.error();
}

// A tmpfs of `bytes` bytes mounted on a fresh folder; unmounted with the object.
class small_tmpfs {
 public:
  small_tmpfs(const fs::path& where, std::size_t bytes) : m_path(where) {
    fs::create_directories(where);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      m_mounted = true;
      m_options = options;
    } else {
      m_error = std::strerror(errno);
    }
  }
  ~small_tmpfs() {
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  small_tmpfs(const small_tmpfs&) = delete;
  small_tmpfs& operator=(const small_tmpfs&) = delete;

  bool mounted() const { return m_mounted; }
  const std::string& error() const { return m_error; }
  bool make_read_only() {
    return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, m_options.c_str()) == 0;
  }

 private:
  fs::path m_path;
  bool m_mounted = false;
  std::string m_options;
  std::string m_error;
};

}  // namespace hardening
