/*
 * Tests of Unicode-aware lower-casing, White_Space trimming and quoted_text escaping, using
 * full-width, ideographic and combining characters that an ASCII-only approach would get wrong.
 */
#include "platform/unicode.hpp"

#include <gtest/gtest.h>

namespace {

TEST(unicode, lower_case_mapping) {
  EXPECT_EQ(platform::to_lower("PNG"), "png");
  EXPECT_EQ(platform::to_lower("JPEG"), "jpeg");
  // Full-width Latin letters have their own lower-case forms, so case mapping is not limited to
  // ASCII.
  EXPECT_EQ(platform::to_lower("ＰＮＧ"), "ｐｎｇ");
  EXPECT_EQ(platform::to_lower("İ"), "i\u0307");  // full mapping, not a one-to-one table
}

TEST(unicode, white_space_trim) {
  EXPECT_EQ(platform::trim_white_space("  a b \t\n"), "a b");
  // Trimming follows the White_Space property: ideographic space, no-break space and paragraph
  // separator are removed.
  EXPECT_EQ(platform::trim_white_space("\u3000名前\u3000"), "名前");
  EXPECT_EQ(platform::trim_white_space("\u00a0x\u2029"), "x");
  EXPECT_EQ(platform::trim_white_space(" \u200b "), "\u200b");  // zero-width space is not White_Space
  EXPECT_EQ(platform::trim_white_space("   "), "");
}

TEST(unicode, quoted_text) {
  struct row {
    std::string in, out;
  };
  const row rows[] = {
      {"a.png", "\"a.png\""},
      {"C:\\in\\a.png", "\"C:\\\\in\\\\a.png\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"it's", "\"it's\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"e\u0301", "\"e\\u{301}\""},
      {"\u3000", "\"\\u{3000}\""},
      {"\u200b", "\"\\u{200b}\""},
      {"\u2028", "\"\\u{2028}\""},
      {"\ue000", "\"\\u{e000}\""},
      {"写真 1.png", "\"写真 1.png\""},
      {"😀", "\"😀\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.out);
    EXPECT_EQ(platform::quoted_text(r.in), r.out);
  }
}

}  // namespace
