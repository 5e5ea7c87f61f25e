/*
 * Tests the output-naming helpers: expanding a name pattern into a file name, zero-padding the
 * index token, sanitising names, and choosing a free path in a folder. It also covers keeping
 * output paths inside the output folder and deciding whether a format change is needed. name_for
 * follows the same path as a real job. It splits the input name into a stem, picks the extension
 * from the format and the input's extension, and expands the pattern with scale 2 and a fixed date
 * text. Results for the naming cases are full-string equality checks.
 */
#include "engine/naming.hpp"

#include <gtest/gtest.h>

#include "engine/conversion.hpp"
#include "fixtures.hpp"
#include "platform/path_text.hpp"

namespace {

using engine_test::temp_folder;

struct name_case {
  const char* label;
  std::string pattern;
  std::string input;
  std::string format;
  std::uint64_t index;
  std::string expected;
};

std::string name_for(const name_case& c) {
  const std::filesystem::path input(c.input);
  // file_name is dereferenced directly; each input in these tables has a file name part.
  const std::string stem = platform::split_file_name(*platform::file_name(input)).stem;
  const std::string extension =
      engine::output_extension_for(c.format, engine::input_extension_of(input));
  // Scale 2 shows up as "2x" in the expected names, and the date text is inserted as given.
  return engine::build_output_file_name(c.pattern, stem, 2, "20240102", c.index, extension);
}

// The rows show that format strings are matched by letter case ("PNG" keeps .webp), "jpeg" keeps
// the input's extension while "png" replaces it, and no input extension falls back to .png.
TEST(build_output_file_name, edge_cases) {
  // A malformed width leaves the token as literal text, with its colon turned into "_" by
  // sanitising. {original} is substituted first and its text is not rescanned for itself, but
  // other tokens it contains, such as {scale}, are expanded afterwards.
  const std::vector<name_case> cases = {
      {"default pattern", "{original}_{scale}", "photo.png", "original", 7, "photo_2x.png"},
      {"upper-case input extension", "{original}_{scale}", "photo.JPG", "original", 7, "photo_2x.jpg"},
      {"format png", "{original}_{scale}", "photo.JPG", "png", 7, "photo_2x.png"},
      {"format jpeg keeps the input's", "{original}_{scale}", "photo.JPG", "jpeg", 7, "photo_2x.jpg"},
      {"format PNG keeps the input's", "{original}_{scale}", "photo.webp", "PNG", 7, "photo_2x.webp"},
      {"empty format keeps the input's", "{original}", "photo.webp", "", 7, "photo.webp"},
      {"no extension", "{original}_{scale}", "scan", "original", 7, "scan_2x.png"},
      {"index width 3", "{index:3}_{original}", "photo.png", "original", 7, "007_photo.png"},
      {"number longer than width", "{index:2}", "photo.png", "original", 123, "123.png"},
      {"width 0", "{index:0}", "photo.png", "original", 7, "7.png"},
      {"bare index", "{index}", "photo.png", "original", 1234, "1234.png"},
      {"every occurrence", "{original}-{original}", "photo.png", "original", 7, "photo-photo.png"},
      {"empty width", "{index:}", "photo.png", "original", 7, "{index_}.png"},
      {"letter case matters", "{INDEX}", "photo.png", "original", 7, "{INDEX}.png"},
      {"letters as width", "{index:x}", "photo.png", "original", 7, "{index_x}.png"},
      {"separators", "a/b:c", "photo.png", "original", 7, "a_b_c.png"},
      {"empty pattern", "", "photo.png", "original", 7, "unnamed.png"},
      {"dots only", "...", "photo.png", "original", 7, "unnamed.png"},
      {"white space only", " \t\u3000 ", "photo.png", "original", 7, "unnamed.png"},
      {"trailing dot", "{original}.", "photo.png", "original", 7, "photo.png"},
      {"token in the stem expands later", "{original}_{scale}", "{scale}.png", "original", 7, "2x_2x.png"},
      {"replacement is not searched again", "{original}", "{original}.png", "original", 7, "{original}.png"},
      {"date", "{original}_{date}", "photo.png", "original", 7, "photo_20240102.png"},
      {"Japanese stem", "{original}_{scale}", "写真.png", "original", 7, "写真_2x.png"},
      {"emoji", "😀{original}🎉", "photo.png", "original", 7, "😀photo🎉.png"},
      {"full-width digit width reads as 1", "{index:３}", "photo.png", "original", 7, "7.png"},
      {"Arabic-Indic digit width reads as 1", "{index:٣}", "photo.png", "original", 7, "7.png"},
      {"width beyond 64 bits reads as 1", "{index:99999999999999999999}", "photo.png", "original", 7, "7.png"},
      {"ideographic spaces trimmed", "\u3000{original}\u3000", "photo.png", "original", 7, "photo.png"},
      {"controls pass", "a\x01" "b", "photo.png", "original", 7, "a\x01" "b.png"},
      {"NUL replaced", std::string("a\0b", 3), "photo.png", "original", 7, "a_b.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(name_for(c), c.expected);
  }
}

TEST(build_output_file_name, huge_width_is_capped) {
  const std::string name = name_for({"", "{index:70000}", "photo.png", "original", 7, ""});
  // The 4 extra characters are ".png". A first non-zero character at MAX_INDEX_WIDTH - 1 means the
  // index is padded to exactly MAX_INDEX_WIDTH characters.
  ASSERT_EQ(name.size(), engine::MAX_INDEX_WIDTH + 4);
  EXPECT_EQ(name.substr(name.size() - 5), "7.png");
  EXPECT_EQ(name.find_first_not_of('0'), engine::MAX_INDEX_WIDTH - 1);
}

TEST(format_index_token, widths) {
  const struct {
    std::optional<std::string_view> digits;
    std::uint64_t index;
    std::string expected;
  } cases[] = {
      {std::nullopt, 7, "7"}, {"0", 7, "7"}, {"1", 7, "7"}, {"3", 7, "007"}, {"3", 1234, "1234"},
      {"0005", 42, "00042"}, {"18446744073709551616", 7, "7"}, {"", 7, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(engine::format_index_token(c.digits, c.index), c.expected);
  }
  // Widths are capped at 65,535 characters: "65535" and the largest 64-bit value both give that
  // length. In the table, one more than the 64-bit maximum gives no padding, and "0005" reads as
  // width 5.
  EXPECT_EQ(engine::format_index_token("65535", 1).size(), 65535u);
  EXPECT_EQ(engine::format_index_token("18446744073709551615", 1).size(), 65535u);
}

TEST(sanitize_file_name, rules) {
  // Per these rows, runs of dots lose two at a time ("a...b" becomes "a.b" and "a....b" becomes
  // "ab"). Whitespace, including no-break and em spaces, is trimmed before the outer dots, so ".
  // ." keeps its middle space. Reserved characters become "_", and an empty result becomes
  // "unnamed".
  const std::pair<std::string, std::string> cases[] = {
      {"....", "unnamed"}, {"...", "unnamed"}, {"a...b", "a.b"}, {"a....b", "ab"},
      {". .", " "},         {" .x. ", "x"},    {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"", "unnamed"},      {"..\\..", "_"},   {"\u00a0name\u2003", "name"}, {"名前", "名前"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(engine::sanitize_file_name(input), expected);
  }
}

TEST(make_unique_output_path, counts_from_the_first_candidate) {
  temp_folder dir;
  // A free first candidate comes back unchanged. Otherwise " (n)" goes before the extension,
  // counting from 1 past each taken name: with "(1)" taken, "(2)" is chosen.
  EXPECT_EQ(engine::make_unique_output_path(dir.path(), "photo_2x.png"), dir / "photo_2x.png");
  engine_test::write_text(dir / "photo_2x.png", "x");
  engine_test::write_text(dir / "photo_2x (1).png", "x");
  EXPECT_EQ(engine::make_unique_output_path(dir.path(), "photo_2x.png"), dir / "photo_2x (2).png");
}

TEST(make_unique_output_path, folder_counts_as_taken_and_names_without_extension) {
  temp_folder dir;
  std::filesystem::create_directory(dir / "photo_2x.png");
  // A directory counts as taken. A name without an extension gets the suffix at its end, and a
  // trailing dot is dropped, so "scan." gives "scan (1)".
  EXPECT_EQ(engine::make_unique_output_path(dir.path(), "photo_2x.png"), dir / "photo_2x (1).png");
  engine_test::write_text(dir / "scan", "x");
  EXPECT_EQ(engine::make_unique_output_path(dir.path(), "scan"), dir / "scan (1)");
  engine_test::write_text(dir / "scan.", "x");
  EXPECT_EQ(engine::make_unique_output_path(dir.path(), "scan."), dir / "scan (1)");
}

TEST(ensure_inside_output_dir, messages) {
  temp_folder dir;
  EXPECT_TRUE(engine::ensure_inside_output_dir(dir.path(), dir / "a.png"));
  // The output folder must exist. Resolving a missing one fails with the system's text after the
  // fixed Japanese prefix.
  auto missing = engine::ensure_inside_output_dir(dir / "missing", dir / "missing" / "a.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "出力ディレクトリの解決に失敗: No such file or directory (os error 2)");
  // The system would see only the existing folder before the NUL.
  auto nul = engine::ensure_inside_output_dir(dir.path().string() + std::string("\0x", 2), dir / "a.png");
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "出力ディレクトリの解決に失敗: Invalid argument (os error 22)");

  std::filesystem::create_directory(dir / "out");
  std::filesystem::create_directory(dir / "outside");
  std::filesystem::create_directory_symlink(dir / "outside", dir / "out" / "link");
  const std::string security = "セキュリティエラー: 出力パスが許可されたディレクトリ外を指しています";
  // Three ways out: climbing with "..", a symlink inside out that points outside, and a direct
  // path. Each must be caught after the paths are resolved.
  const std::filesystem::path outside[] = {dir / "out" / ".." / "outside" / "a.png", dir / "out" / "link" / "a.png",
                                           dir / "outside" / "a.png"};
  for (const auto& path : outside) {
    SCOPED_TRACE(path.string());
    auto answer = engine::ensure_inside_output_dir(dir / "out", path);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), security);
  }
  // A sibling that only shares a prefix of the name is outside.
  std::filesystem::create_directory(dir / "out2");
  auto sibling = engine::ensure_inside_output_dir(dir / "out", dir / "out2" / "a.png");
  ASSERT_FALSE(sibling);
  EXPECT_EQ(sibling.error(), security);
}

TEST(needs_format_conversion, table) {
  // In this table, "jpg" and "jpeg" extensions count as the same, and upper-case "JPG", "jpeg",
  // "original" and an empty format never ask for conversion.
  const struct {
    std::string format, extension;
    bool expected;
  } cases[] = {
      {"png", "png", false},  {"png", "jpg", true},    {"png", "webp", true},   {"jpg", "jpg", false},
      {"jpg", "jpeg", false}, {"jpg", "png", true},    {"webp", "webp", false}, {"webp", "jpeg", true},
      {"JPG", "png", false},  {"jpeg", "png", false},  {"original", "png", false}, {"", "webp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " from " + c.extension);
    EXPECT_EQ(engine::needs_format_conversion(c.format, c.extension), c.expected);
  }
}

}  // namespace
