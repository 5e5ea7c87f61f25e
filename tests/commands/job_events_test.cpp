/*
 * Checks the progress percentage and the exact JSON text of progress and completion events,
 * including how floats are written, key order, escaping and values at the edges of their ranges.
 */
#include "commands/job_events.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(progress_percentage, single_precision_steps) {
  struct pct_case {
    std::uint64_t processed, total;
    std::string text;
  };
  // The math is single precision: 1/3 gives 33.333336, not 33.333333. Processed above total is not
  // clamped (5/4 gives 125.0), and whole values keep ".0".
  const std::vector<pct_case> cases = {
      {0, 3, "0.0"},       {1, 3, "33.333336"}, {2, 3, "66.66667"}, {1, 2, "50.0"},  {0, 1, "0.0"},
      {1, 7, "14.285715"}, {99, 100, "99.0"},    {1, 1, "100.0"},    {5, 4, "125.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.processed) + "/" + std::to_string(c.total));
    EXPECT_EQ(commands::format_float(commands::progress_percentage(c.processed, c.total)), c.text);
  }
}

TEST(format_float, never_exponent_and_null_when_not_finite) {
  // Floats are written in plain decimal at any size, never with an exponent.
  EXPECT_EQ(commands::format_float(1e-7f), "0.0000001");
  EXPECT_EQ(commands::format_float(1e10f), "10000000000.0");
  EXPECT_EQ(commands::format_float(0.1f), "0.1");
  // Zero over zero gives a value that format_float writes as null.
  EXPECT_EQ(commands::format_float(commands::progress_percentage(0, 0)), "null");
}

TEST(serialize_progress, keys_in_order) {
  commands::UpscaleProgress progress{"写真 \"1\".png", 1, 3, commands::progress_percentage(1, 3)};
  // Progress keys keep their declared order, and quotes in the file name are escaped.
  EXPECT_EQ(commands::serialize_progress(progress),
            R"({"current_file":"写真 \"1\".png","processed":1,"total":3,"percentage":33.333336})");
  commands::UpscaleProgress oversized{"big.png (サイズ超過)", 0, 3, 0.0f};
  EXPECT_EQ(commands::serialize_progress(oversized),
            R"j({"current_file":"big.png (サイズ超過)","processed":0,"total":3,"percentage":0.0})j");
  commands::UpscaleProgress control{"a\\b\n", 0, 1, 0.0f};
  EXPECT_EQ(commands::serialize_progress(control),
            R"({"current_file":"a\\b\n","processed":0,"total":1,"percentage":0.0})");
}

TEST(serialize_complete, keys_in_byte_order) {
  // Completion keys come out sorted by bytes, and "oversized" appears only when it is set. failed
  // is signed (-1 shown), and skipped reaches the full 64-bit unsigned range.
  EXPECT_EQ(commands::serialize_complete({3, 1, 2, std::nullopt}), R"({"failed":1,"skipped":2,"success":3})");
  EXPECT_EQ(commands::serialize_complete({2, 0, 0, 1}), R"({"failed":0,"oversized":1,"skipped":0,"success":2})");
  EXPECT_EQ(commands::serialize_complete({0, -1, 18446744073709551615ull, std::nullopt}),
            R"({"failed":-1,"skipped":18446744073709551615,"success":0})");
}

}  // namespace
