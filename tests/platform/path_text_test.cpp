/*
 * Table-driven tests of the path text helpers: lossy UTF-8 decoding and its validity check, the
 * final-component and display-name rules, the split of a name at its last dot, whole-component
 * prefix matching, and the message-plus-number form of OS error text. Each row is checked under a
 * SCOPED_TRACE, so a failure names the row that broke.
 */
#include "platform/path_text.hpp"

#include <gtest/gtest.h>

#include "platform/os_error.hpp"

namespace {

using platform::display_name;
using platform::file_name;

TEST(path_text, lossy_conversion_replaces_maximal_invalid_subparts) {
  struct row {
    std::string bytes, text;
  };
  // A cut-off but otherwise well-formed prefix collapses to one replacement character, while
  // overlong and surrogate encodings are never a valid prefix, so each of their bytes is replaced
  // on its own.
  const row rows[] = {
      {"plain", "plain"},
      {"\xE5\x86\x99\xE7\x9C\x9F", "写真"},
      {"a\xFF" "b", "a\uFFFDb"},
      {"\xE5\x86", "\uFFFD"},                   // truncated three-byte sequence: one replacement
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},             // overlong: each byte replaced
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},   // surrogate half
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(platform::utf8_lossy(r.bytes), r.text);
    // Rows whose input and expected text are equal are exactly the valid ones, so validity is
    // checked against that equality instead of a separate column.
    EXPECT_EQ(platform::is_valid_utf8(r.bytes), r.bytes == r.text);
  }
}

TEST(path_text, final_component_and_display_name) {
  struct row {
    std::string path;
    std::optional<std::string> name;
    std::string display;
  };
  // Empty paths, the root, a lone dot and a final dot-dot give no name. Trailing slashes and a
  // trailing single dot fall back to the folder name. A name that is not valid UTF-8 is still
  // returned as bytes, but its display form becomes unknown.
  const row rows[] = {
      {"/in/photo.png", "photo.png", "photo.png"},
      {"/in/folder/", "folder", "folder"},
      {"/in/folder/.", "folder", "folder"},
      {"a/./b", "b", "b"},
      {"", std::nullopt, "unknown"},
      {"/", std::nullopt, "unknown"},
      {".", std::nullopt, "unknown"},
      {"/in/..", std::nullopt, "unknown"},
      {"/in/\xFF.png", "\xFF.png", "unknown"},
      {"写真.jpg", "写真.jpg", "写真.jpg"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(file_name(r.path), r.name);
    EXPECT_EQ(display_name(r.path), r.display);
  }
}

TEST(path_text, name_split_at_last_dot) {
  struct row {
    std::string name, stem;
    std::optional<std::string> ext;
  };
  // A leading-dot name gets no extension and a double-dot name stays whole. A trailing dot yields
  // an empty extension, which is distinct from having none.
  const row rows[] = {
      {"photo.png", "photo", "png"},    {"archive.tar.webp", "archive.tar", "webp"},
      {"photo", "photo", std::nullopt}, {".png", ".png", std::nullopt},
      {"photo.", "photo", ""},          {"..", "..", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto parts = platform::split_file_name(r.name);
    EXPECT_EQ(parts.stem, r.stem);
    EXPECT_EQ(parts.extension, r.ext);
  }
}

TEST(path_text, whole_component_prefix) {
  // Matching works on whole components: /pa does not start with /p. A trailing slash on the path
  // is ignored, and repeated separators and dot components are normalised before comparing.
  EXPECT_EQ(platform::strip_components("/p/a/b", "/p"), std::filesystem::path("a/b"));
  EXPECT_EQ(platform::strip_components("/p", "/p"), std::filesystem::path());
  EXPECT_EQ(platform::strip_components("/p/", "/p"), std::filesystem::path());
  EXPECT_EQ(platform::strip_components("/pa/b", "/p"), std::nullopt);
  EXPECT_EQ(platform::strip_components("/q/a", "/p"), std::nullopt);
  EXPECT_TRUE(platform::starts_with_components("/p//a/./b", "/p/a"));
}

TEST(os_error, message_then_number) {
  // The system message comes first, then the raw number in parentheses, both for a bare errno
  // value and for a std::error_code.
  EXPECT_EQ(platform::os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::os_error_text(std::make_error_code(std::errc::file_exists)), "File exists (os error 17)");
}

}  // namespace
