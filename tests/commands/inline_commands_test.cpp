/*
 * Checks the commands answered inline (is_directory, get_image_dimensions, get_max_file_size and
 * is_free_version): each must answer before handle_invoke returns, with exact resolved or rejected
 * text. invoke runs one call against a fresh fake app. image_bytes encodes a flat RGBA image with
 * engine::encode_image, so the files carry real headers, and write_bytes stores them. The tables
 * cover symlinks, non-ASCII names, an embedded NUL, extension case, unreadable content, truncated
 * headers and malformed args.
 */
#include "commands/inline_commands.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "engine/image_codec.hpp"
#include "platform/os_error.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;

namespace {

// Answers one inline call through the dispatcher.
test_support::answer invoke(const std::string& command, const nlohmann::json& args) {
  // A new app and responder per call, so no state carries from one call to the next.
  auto app = std::make_shared<test_support::fake_app>(1);
  auto responder = std::make_shared<test_support::recording_responder>();
  shell::invoke_call call(command, args, responder);
  std::shared_ptr<shell::app_handle> handle = app;
  EXPECT_TRUE(commands::handle_invoke(call, handle));
  // Unlike picker commands, these must already have answered when handle_invoke returns.
  EXPECT_EQ(responder->answer_count(), 1) << "inline commands answer before returning";
  // A zero timeout takes only an answer already recorded; the fallback makes a missing answer fail
  // the comparisons rather than throw.
  return responder->wait(std::chrono::milliseconds(0)).value_or(test_support::answer{false, "<no answer>"});
}

std::vector<std::uint8_t> image_bytes(engine::image_format format, std::uint32_t width, std::uint32_t height) {
  engine::image_buffer image;
  image.width = width;
  image.height = height;
  image.layout = engine::pixel_layout::rgba8;
  // RGBA8 needs width * height * 4 bytes, e.g. 640 x 480 gives 1228800 bytes, all 0x80. The cast
  // to size_t keeps the product out of 32-bit arithmetic.
  image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x80);
  auto bytes = engine::encode_image(format, image);
  EXPECT_TRUE(bytes.has_value());
  // On encode failure the EXPECT above records it, and an empty buffer is returned.
  return bytes.value_or(std::vector<std::uint8_t>{});
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // Views the bytes as chars to reuse the string-based write_file.
  test_support::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(is_directory, table) {
  test_support::temp_dir dir;
  fs::create_directories(dir / "folder");
  fs::create_directories(dir / "写真フォルダ");
  test_support::write_file(dir / "file.png", "x");
  // Links to a folder, to a file and to nothing test whether links are followed.
  fs::create_directory_symlink(dir / "folder", dir / "link_to_folder");
  fs::create_symlink(dir / "file.png", dir / "link_to_file");
  fs::create_symlink(dir / "gone", dir / "dangling");
  struct dir_case {
    std::string name;
    std::string path;
    bool expected;
  };
  // Links are followed (link_to_folder is true, dangling is false). A trailing slash is accepted,
  // while a path through a file and the empty path give false.
  const std::vector<dir_case> cases = {
      {"folder", (dir / "folder").string(), true},
      {"folder_trailing_slash", (dir / "folder").string() + "/", true},
      {"japanese_folder", (dir / "写真フォルダ").string(), true},
      {"link_to_folder", (dir / "link_to_folder").string(), true},
      {"file", (dir / "file.png").string(), false},
      {"link_to_file", (dir / "link_to_file").string(), false},
      {"dangling_link", (dir / "dangling").string(), false},
      {"missing", (dir / "missing").string(), false},
      {"below_a_file", (dir / "file.png" / "x").string(), false},
      {"empty", "", false},
      // The system would see only the folder before the NUL.
      {"nul_after_a_folder", dir.path().string() + std::string("\0zz", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked both directly and through the dispatcher; a filesystem result always resolves as
    // "true" or "false" and never rejects.
    EXPECT_EQ(commands::is_directory(c.path), c.expected);
    auto got = invoke("is_directory", {{"path", c.path}});
    EXPECT_TRUE(got.resolved);
    EXPECT_EQ(got.text, c.expected ? "true" : "false");
  }
}

TEST(is_directory, argument_errors) {
  struct arg_case {
    std::string name;
    nlohmann::json args;
    std::string expected;
  };
  const std::string prefix = "invalid args `path` for command `is_directory`: ";
  // Each wrong JSON kind has its own wording: null, an integer quoted with its value, or a
  // sequence.
  const std::vector<arg_case> cases = {
      {"no_path", nlohmann::json::object(), prefix + "command is_directory missing required key path"},
      {"null_path", {{"path", nullptr}}, prefix + "invalid type: null, expected a string"},
      {"integer_path", {{"path", 5}}, prefix + "invalid type: integer `5`, expected a string"},
      {"list_path", {{"path", {"a"}}}, prefix + "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = invoke("is_directory", c.args);
    EXPECT_FALSE(got.resolved);
    EXPECT_EQ(got.text, c.expected);
  }
}

// Gives each test its own temporary directory.
class get_image_dimensions_test : public testing::Test {
 protected:
  test_support::temp_dir m_dir;
};

TEST_F(get_image_dimensions_test, formats_by_extension) {
  struct size_case {
    std::string name;
    engine::image_format format;
    std::string file;
    std::uint32_t width, height;
  };
  // The extension is matched without regard to case (PNG, JpG), both jpeg and jpg count as JPEG,
  // and names with spaces or Japanese text are read.
  const std::vector<size_case> cases = {
      {"png_upper", engine::image_format::png, "photo.PNG", 640, 480},
      {"jpeg", engine::image_format::jpeg, "photo.jpeg", 33, 17},
      {"jpg_mixed_case", engine::image_format::jpeg, "photo.JpG", 5, 9},
      {"webp", engine::image_format::webp, "photo.webp", 120, 1},
      {"japanese_name", engine::image_format::png, "写真 1.png", 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = m_dir / c.file;
    write_bytes(path, image_bytes(c.format, c.width, c.height));
    auto got = invoke("get_image_dimensions", {{"path", path.string()}});
    EXPECT_TRUE(got.resolved) << got.text;
    // The answer is compact JSON with width before height.
    EXPECT_EQ(got.text,
              "{\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) + "}");
  }
}

TEST_F(get_image_dimensions_test, exact_text_for_640_by_480) {
  fs::path path = m_dir / "a.PNG";
  write_bytes(path, image_bytes(engine::image_format::png, 640, 480));
  auto got = invoke("get_image_dimensions", {{"path", path.string()}});
  EXPECT_TRUE(got.resolved);
  EXPECT_EQ(got.text, R"({"width":640,"height":480})");
}

TEST_F(get_image_dimensions_test, rejections) {
  test_support::write_file(m_dir / "notes.txt", "hello");
  test_support::write_file(m_dir / "README", "hello");
  struct error_case {
    std::string name;
    std::string path;
    std::string expected;
  };
  // The missing-file text comes from os_error_text(ENOENT), so it matches the platform's wording.
  // Missing .txt and extensionless paths also get it, so the file is opened before its extension
  // is judged.
  const std::string missing = platform::os_error_text(ENOENT);
  const std::vector<error_case> cases = {
      {"missing_png", (m_dir / "missing.png").string(), missing},
      {"missing_txt", (m_dir / "missing.txt").string(), missing},
      {"missing_no_extension", (m_dir / "missing").string(), missing},
      {"text_file", (m_dir / "notes.txt").string(),
       "The file extension `.\"txt\"` was not recognized as an image format"},
      {"no_extension", (m_dir / "README").string(), "The image format could not be determined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = invoke("get_image_dimensions", {{"path", c.path}});
    EXPECT_FALSE(got.resolved);
    EXPECT_EQ(got.text, c.expected);
  }
  // Key lookup is case-sensitive: "Path" does not supply `path`.
  auto no_arg = invoke("get_image_dimensions", {{"Path", "x"}});
  EXPECT_FALSE(no_arg.resolved);
  EXPECT_EQ(no_arg.text,
            "invalid args `path` for command `get_image_dimensions`: command get_image_dimensions missing required key "
            "path");
}

// The extension, not the file content, picks the decoder.
TEST_F(get_image_dimensions_test, extension_decides_the_reader) {
  auto jpeg = image_bytes(engine::image_format::jpeg, 8, 8);
  write_bytes(m_dir / "real.jpg", jpeg);
  write_bytes(m_dir / "disguised.png", jpeg);
  test_support::write_file(m_dir / "garbage.png", "this is not a png file at all");

  auto real = invoke("get_image_dimensions", {{"path", (m_dir / "real.jpg").string()}});
  EXPECT_TRUE(real.resolved);
  EXPECT_EQ(real.text, R"({"width":8,"height":8})");

  // The JPEG bytes go to the PNG reader, which refuses them as it refuses any non-PNG content.
  auto disguised = invoke("get_image_dimensions", {{"path", (m_dir / "disguised.png").string()}});
  auto garbage = invoke("get_image_dimensions", {{"path", (m_dir / "garbage.png").string()}});
  EXPECT_FALSE(disguised.resolved);
  EXPECT_FALSE(garbage.resolved);
  EXPECT_FALSE(disguised.text.empty());
  // Identical texts show that the PNG reader rejects JPEG bytes exactly as it rejects plain text.
  EXPECT_EQ(disguised.text, garbage.text);
}

TEST_F(get_image_dimensions_test, truncated_headers_are_rejected) {
  struct cut_case {
    std::string name;
    engine::image_format format;
    std::string file;
    std::size_t keep;
  };
  // Each row keeps only the first `keep` bytes of a valid 64 x 64 file. Every cut, including an
  // empty file, must reject with nonempty text.
  const std::vector<cut_case> cases = {
      {"png_in_ihdr", engine::image_format::png, "cut.png", 20},
      {"png_signature_only", engine::image_format::png, "sig.png", 8},
      {"jpeg_soi_only", engine::image_format::jpeg, "cut.jpg", 2},
      {"webp_riff_only", engine::image_format::webp, "cut.webp", 12},
      {"empty_png", engine::image_format::png, "empty.png", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = image_bytes(c.format, 64, 64);
    bytes.resize(c.keep);
    write_bytes(m_dir / c.file, bytes);
    auto got = invoke("get_image_dimensions", {{"path", (m_dir / c.file).string()}});
    EXPECT_FALSE(got.resolved) << got.text;
    EXPECT_FALSE(got.text.empty());
  }
}

TEST(constant_commands, answers) {
  // Repeated calls show the constant answers do not change, and is_free_version ignores its args.
  for (int i = 0; i < 3; ++i) {
    auto size = invoke("get_max_file_size", nlohmann::json::object());
    EXPECT_TRUE(size.resolved);
    EXPECT_EQ(size.text, "52428800");
    auto free = invoke("is_free_version", {{"anything", 1}});
    EXPECT_TRUE(free.resolved);
    EXPECT_EQ(free.text, "true");
  }
  // 50 * 1024 * 1024 = 52428800, the same number the command sends as text.
  EXPECT_EQ(commands::get_max_file_size(), 50u * 1024u * 1024u);
}

}  // namespace
