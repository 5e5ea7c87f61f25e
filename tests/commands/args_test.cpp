/*
 * Checks how command arguments are read out of an IPC call. read_text_arg and read_text_list_arg
 * either return the value or a rejection text prefixed by the argument and command names.
 * describe_json_value renders the offending value in that text, and format_double prints floats in
 * it. Each case builds a shell::invoke_call from parsed JSON through make_call, and the expected
 * strings pin down every wording exactly.
 */
#include "commands/args.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

// raw_bytes marks the call as carrying a bytes payload instead of JSON arguments, which
// read_text_arg refuses even when the JSON holds the key.
shell::invoke_call make_call(const std::string& command, const std::string& args_json, bool raw_bytes = false) {
  return shell::invoke_call(command, nlohmann::json::parse(args_json), std::make_shared<test_support::recording_responder>(),
                            raw_bytes);
}

struct text_case {
  std::string name;
  std::string args_json;
  std::string expected;  // the read text, or the rejection text
  bool ok;
};

const std::string path_prefix = "invalid args `path` for command `is_directory`: ";

// Rejections fall into two kinds: a missing key and a wrong type. A missing key is reported the
// same way when the key differs only in case or when the arguments are an array or null. A wrong
// type is named with its value. Integers up to the 64-bit limits stay integers. One beyond either
// limit parses as a double shown in plain decimals: 18446744073709551616 becomes
// 18446744073709552000.0, and 1.5e300 becomes 15 followed by 299 zeros and .0.
std::vector<text_case> text_cases() {
  // Strings, even empty ones, are accepted as they stand; extra keys are ignored, and with a
  // repeated key the parser keeps the later value.
  return {
      {"missing_key", R"({})", path_prefix + "command is_directory missing required key path", false},
      {"key_case_differs", R"({"Path":"a"})", path_prefix + "command is_directory missing required key path", false},
      {"args_not_object", R"(["a"])", path_prefix + "command is_directory missing required key path", false},
      {"args_null", R"(null)", path_prefix + "command is_directory missing required key path", false},
      {"null", R"({"path":null})", path_prefix + "invalid type: null, expected a string", false},
      {"true", R"({"path":true})", path_prefix + "invalid type: boolean `true`, expected a string", false},
      {"false", R"({"path":false})", path_prefix + "invalid type: boolean `false`, expected a string", false},
      {"integer", R"({"path":5})", path_prefix + "invalid type: integer `5`, expected a string", false},
      {"negative_integer", R"({"path":-7})", path_prefix + "invalid type: integer `-7`, expected a string", false},
      {"zero", R"({"path":0})", path_prefix + "invalid type: integer `0`, expected a string", false},
      {"largest_unsigned", R"({"path":18446744073709551615})",
       path_prefix + "invalid type: integer `18446744073709551615`, expected a string", false},
      {"smallest_signed", R"({"path":-9223372036854775808})",
       path_prefix + "invalid type: integer `-9223372036854775808`, expected a string", false},
      {"beyond_unsigned_is_float", R"({"path":18446744073709551616})",
       path_prefix + "invalid type: floating point `18446744073709552000.0`, expected a string", false},
      {"beyond_signed_is_float", R"({"path":-9223372036854775809})",
       path_prefix + "invalid type: floating point `-9223372036854776000.0`, expected a string", false},
      {"whole_float", R"({"path":2.0})", path_prefix + "invalid type: floating point `2.0`, expected a string", false},
      {"exponent", R"({"path":1e2})", path_prefix + "invalid type: floating point `100.0`, expected a string", false},
      {"negative_fraction", R"({"path":-0.5})", path_prefix + "invalid type: floating point `-0.5`, expected a string",
       false},
      {"fraction", R"({"path":2.5})", path_prefix + "invalid type: floating point `2.5`, expected a string", false},
      {"shortest_round_trip", R"({"path":0.30000000000000004})",
       path_prefix + "invalid type: floating point `0.30000000000000004`, expected a string", false},
      {"small_no_exponent", R"({"path":1e-7})",
       path_prefix + "invalid type: floating point `0.0000001`, expected a string", false},
      {"large_no_exponent", R"({"path":1.5e300})",
       path_prefix + "invalid type: floating point `15" + std::string(299, '0') + ".0`, expected a string", false},
      {"negative_zero", R"({"path":-0.0})", path_prefix + "invalid type: floating point `-0.0`, expected a string",
       false},
      {"array", R"({"path":["a"]})", path_prefix + "invalid type: sequence, expected a string", false},
      {"object", R"({"path":{"a":1}})", path_prefix + "invalid type: map, expected a string", false},
      {"string", R"({"path":"/tmp/a b"})", "/tmp/a b", true},
      {"empty_string", R"({"path":""})", "", true},
      {"japanese_string", R"({"path":"画像/写真.png"})", "画像/写真.png", true},
      {"extra_keys_ignored", R"({"other":5,"path":"x","zzz":null})", "x", true},
      {"repeated_key_later_wins", R"({"path":1,"path":"later"})", "later", true},
  };
}

class read_text_arg_test : public testing::TestWithParam<text_case> {};

TEST_P(read_text_arg_test, reads_or_rejects) {
  const auto& c = GetParam();
  auto call = make_call("is_directory", c.args_json);
  auto got = commands::read_text_arg(call, "path");
  // On a mismatch, the message shows whichever side came back, value or error.
  ASSERT_EQ(got.has_value(), c.ok) << (got ? *got : got.error());
  // expected holds the read text for accepted cases and the rejection text otherwise, so one
  // comparison serves both.
  EXPECT_EQ(got ? *got : got.error(), c.expected);
}

// Each case's name becomes the test name, so names keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, read_text_arg_test, testing::ValuesIn(text_cases()),
                         [](const auto& p) { return p.param.name; });

// String descriptions show the text quoted and escaped.
struct description_case {
  std::string name;
  // A JSON string built from raw bytes, so NUL and control characters reach describe_json_value
  // unchanged.
  nlohmann::json value;
  std::string expected;
};

std::vector<description_case> description_cases() {
  return {
      {"plain", "abc", R"(string "abc")"},
      {"double_quote", "a\"b", R"(string "a\"b")"},
      {"backslashes", "C:\\in\\a.png", R"(string "C:\\in\\a.png")"},
      {"single_quote", "it's", R"(string "it's")"},
      {"tab_cr_lf", "a\tb\rc\nd", R"(string "a\tb\rc\nd")"},
      {"nul", std::string("a\0b", 3), R"(string "a\0b")"},
      {"control", "a\x01" "b\x7f", R"(string "a\u{1}b\u{7f}")"},
      {"combining_mark", "e\xcc\x81", R"(string "e\u{301}")"},
      {"ideographic_space", "a\xe3\x80\x80" "b", R"(string "a\u{3000}b")"},
      {"japanese", "写真フォルダ", R"(string "写真フォルダ")"},
      {"empty", "", R"(string "")"},
  };
}

class describe_test : public testing::TestWithParam<description_case> {};

TEST_P(describe_test, describes_strings) {
  EXPECT_EQ(commands::describe_json_value(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(cases, describe_test, testing::ValuesIn(description_cases()),
                         [](const auto& p) { return p.param.name; });

struct list_case {
  std::string name;
  std::string args_json;
  std::vector<std::string> expected;
  std::string error;  // empty: reads
};

// A list must be a JSON array of strings, and duplicates and order are kept. A string or null in
// place of the array is described as found. Among several bad elements, only the first (here the
// integer 1) is reported.
TEST(read_text_list_arg, table) {
  const std::string prefix = "invalid args `paths` for command `get_file_info`: ";
  const std::vector<list_case> cases = {
      {"list", R"({"paths":["a","b","a"]})", {"a", "b", "a"}, ""},
      {"empty_list", R"({"paths":[]})", {}, ""},
      {"string_instead", R"({"paths":"a"})", {}, prefix + R"(invalid type: string "a", expected a sequence)"},
      {"null", R"({"paths":null})", {}, prefix + "invalid type: null, expected a sequence"},
      {"object", R"({"paths":{}})", {}, prefix + "invalid type: map, expected a sequence"},
      {"first_bad_element", R"({"paths":["a",1,null]})", {}, prefix + "invalid type: integer `1`, expected a string"},
      {"nested_list", R"({"paths":[["a"]]})", {}, prefix + "invalid type: sequence, expected a string"},
      {"missing", R"({"path":[]})", {}, prefix + "command get_file_info missing required key paths"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = make_call("get_file_info", c.args_json);
    auto got = commands::read_text_list_arg(call, "paths");
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.expected);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// The key is present, yet the bytes payload alone makes the read fail with its own message.
TEST(read_text_arg, raw_bytes_payload) {
  auto call = make_call("is_directory", R"({"path":"x"})", true);
  auto got = commands::read_text_arg(call, "path");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(),
            "invalid args `path` for command `is_directory`: command is_directory expected a value for key path but "
            "the IPC call used a bytes payload");
}

// Output never uses an exponent and always keeps a fractional part: whole values end in .0, and
// the smallest subnormal 5e-324 becomes "0.", then 323 zeros, then 5.
TEST(format_double, shortest_plain_decimal) {
  const std::vector<std::pair<double, std::string>> cases = {
      {2.0, "2.0"}, {100.0, "100.0"}, {2.5, "2.5"}, {-0.5, "-0.5"}, {0.1, "0.1"}, {1e21, "1000000000000000000000.0"}, {1.7976931348623157e308, "17976931348623157" + std::string(292, '0') + ".0"},
      {123456.789, "123456.789"}, {5e-324, "0." + std::string(323, '0') + "5"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(commands::format_double(value), expected);
  }
}

}  // namespace
