/*
 * Checks how start_upscaling and start_batch_upscaling options are read from a call's args, and
 * how debug_text prints the result. A reader accepts an object by key or an array by position, and
 * the tables pin the exact error for each failure. Object keys are visited in sorted key order,
 * since nlohmann::json keeps objects in a std::map. A bad value is reported as soon as it is met,
 * while missing fields are reported only after that. In the array form, elements are checked one
 * by one before the length.
 */
#include "commands/job_requests.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

shell::invoke_call make_call(const std::string& command, const std::string& args_json) {
  // Each call gets its own responder; parse throws on malformed text, so every table entry must be
  // valid JSON.
  return shell::invoke_call(command, nlohmann::json::parse(args_json), std::make_shared<test_support::recording_responder>());
}

struct request_case {
  std::string name;
  // An empty options_json makes args_for send args without "options".
  std::string options_json;  // the value of "options"; empty: no "options" key
  // An empty error means the options must read; otherwise the text follows the common prefix.
  std::string error;         // the cause; empty: reads
};

// A valid object reused by the test that compares the object form with the array form.
const std::string single_ok = R"({"files":["a.png","b.jpg"],"scale":2,"output_path":"/out","naming_pattern":"{original}_x{scale}","output_format":"png"})";

// Extra keys are ignored, and field names must match exactly. Scale is an integer in 0..255:
// floats are refused even when whole (2.0, and 1e2 shown as 100.0), as are strings, booleans and
// null. In "first_bad_in_key_order" the output_path error wins because output_path sorts before
// scale. Arrays need five elements; a wrong element is reported before a wrong count.
std::vector<request_case> single_cases() {
  return {
      {"object_form", single_ok, ""},
      {"extra_key_ignored", R"({"files":[],"scale":4,"output_path":"","naming_pattern":"","output_format":"original","note":{"x":[1]}})", ""},
      {"scale_zero", R"({"files":[],"scale":0,"output_path":"o","naming_pattern":"p","output_format":"png"})", ""},
      {"scale_255", R"({"files":[],"scale":255,"output_path":"o","naming_pattern":"p","output_format":"png"})", ""},
      {"missing_output_format", R"({"files":[],"scale":2,"output_path":"o","naming_pattern":"p"})", "missing field `output_format`"},
      {"missing_files_and_scale", R"({"output_path":"o","naming_pattern":"p","output_format":"png"})", "missing field `files`"},
      {"camel_case_key", R"({"files":[],"scale":2,"outputPath":"o","naming_pattern":"p","output_format":"png"})", "missing field `output_path`"},
      {"other_case_key", R"({"Files":[],"scale":2,"output_path":"o","naming_pattern":"p","output_format":"png"})", "missing field `files`"},
      {"first_bad_in_key_order", R"({"scale":"2","output_path":1,"files":[],"naming_pattern":"p","output_format":"png"})",
       "invalid type: integer `1`, expected a string"},
      {"bad_value_before_missing_field", R"({"scale":2.5})", "invalid type: floating point `2.5`, expected u8"},
      {"scale_300", R"({"files":[],"scale":300,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid value: integer `300`, expected u8"},
      {"scale_negative", R"({"files":[],"scale":-2,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid value: integer `-2`, expected u8"},
      {"scale_fraction", R"({"files":[],"scale":2.5,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid type: floating point `2.5`, expected u8"},
      {"scale_whole_float", R"({"files":[],"scale":2.0,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid type: floating point `2.0`, expected u8"},
      {"scale_exponent", R"({"files":[],"scale":1e2,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid type: floating point `100.0`, expected u8"},
      {"scale_huge_integer", R"({"files":[],"scale":18446744073709551615,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid value: integer `18446744073709551615`, expected u8"},
      {"scale_string", R"({"files":[],"scale":"2","output_path":"o","naming_pattern":"p","output_format":"png"})", R"(invalid type: string "2", expected u8)"},
      {"scale_bool", R"({"files":[],"scale":true,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid type: boolean `true`, expected u8"},
      {"scale_null", R"({"files":[],"scale":null,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid type: null, expected u8"},
      {"files_string", R"({"files":"C:\\a.png","scale":2,"output_path":"o","naming_pattern":"p","output_format":"png"})", R"(invalid type: string "C:\\a.png", expected a sequence)"},
      {"files_bad_element", R"({"files":["a",2],"scale":2,"output_path":"o","naming_pattern":"p","output_format":"png"})", "invalid type: integer `2`, expected a string"},
      {"array_form", R"([["a.png"],2,"/out","{original}","png"])", ""},
      {"array_four", R"([["a.png"],2,"/out","{original}"])", "invalid length 4, expected struct UpscaleOptions with 5 elements"},
      {"array_six", R"([["a.png"],2,"/out","{original}","png",{}])", "invalid length 6, expected fewer elements in array"},
      {"array_empty", R"([])", "invalid length 0, expected struct UpscaleOptions with 5 elements"},
      {"array_kind_before_length", R"([[],"2","/out"])", R"(invalid type: string "2", expected u8)"},
      {"array_bad_fifth_before_length", R"([[],2,"o","p",5,6,7])", "invalid type: integer `5`, expected a string"},
      {"null", "null", "invalid type: null, expected struct UpscaleOptions"},
      {"string", R"("x")", R"(invalid type: string "x", expected struct UpscaleOptions)"},
      {"integer", "7", "invalid type: integer `7`, expected struct UpscaleOptions"},
      {"no_options_key", "", "command start_upscaling missing required key options"},
  };
}

// Follows the single-file rules with six fields, parent_folder first in the array form. In
// "folders_first_in_key_order" the folders error wins because folders sorts before parent_folder.
std::vector<request_case> batch_cases() {
  return {
      {"object_form", R"({"parent_folder":"/p","folders":["/p","/p/a"],"scale":4,"output_path":"/o","naming_pattern":"{original}","output_format":"webp"})", ""},
      {"missing_parent_and_folders", R"({"scale":4,"output_path":"/o","naming_pattern":"n","output_format":"webp"})", "missing field `parent_folder`"},
      {"missing_folders", R"({"parent_folder":"/p","scale":4,"output_path":"/o","naming_pattern":"n","output_format":"webp"})", "missing field `folders`"},
      {"folders_first_in_key_order", R"({"parent_folder":1,"folders":"x","scale":4,"output_path":"/o","naming_pattern":"n","output_format":"webp"})", R"(invalid type: string "x", expected a sequence)"},
      {"parent_bad", R"({"parent_folder":1,"folders":[],"scale":4,"output_path":"/o","naming_pattern":"n","output_format":"webp"})", "invalid type: integer `1`, expected a string"},
      {"scale_300", R"({"parent_folder":"","folders":[],"scale":300,"output_path":"/o","naming_pattern":"n","output_format":"webp"})", "invalid value: integer `300`, expected u8"},
      {"array_form", R"(["/p",["/p"],2,"/o","n","png"])", ""},
      {"array_five", R"(["/p",["/p"],2,"/o","n"])", "invalid length 5, expected struct BatchUpscaleOptions with 6 elements"},
      {"array_seven", R"(["/p",["/p"],2,"/o","n","png",null])", "invalid length 7, expected fewer elements in array"},
      {"array_empty", R"([])", "invalid length 0, expected struct BatchUpscaleOptions with 6 elements"},
      {"array_scale_kind", R"(["/p",[],"2"])", R"(invalid type: string "2", expected u8)"},
      {"null", "null", "invalid type: null, expected struct BatchUpscaleOptions"},
      {"map_of_wrong_kind", "true", "invalid type: boolean `true`, expected struct BatchUpscaleOptions"},
      {"no_options_key", "", "command start_batch_upscaling missing required key options"},
  };
}

std::string args_for(const request_case& c) {
  // Without options the args are {"other":1}, a nonempty object that lacks the key, which gives
  // the missing-key text.
  return c.options_json.empty() ? std::string(R"({"other":1})") : R"({"options":)" + c.options_json + "}";
}

TEST(read_upscale_options_arg, table) {
  for (const auto& c : single_cases()) {
    SCOPED_TRACE(c.name);
    auto call = make_call("start_upscaling", args_for(c));
    auto got = commands::read_upscale_options_arg(call);
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      // Every reader error carries the prefix naming `options` and the command.
      EXPECT_EQ(got.error(), "invalid args `options` for command `start_upscaling`: " + c.error);
    }
  }
}

TEST(read_batch_upscale_options_arg, table) {
  for (const auto& c : batch_cases()) {
    SCOPED_TRACE(c.name);
    auto call = make_call("start_batch_upscaling", args_for(c));
    auto got = commands::read_batch_upscale_options_arg(call);
    if (c.error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "invalid args `options` for command `start_batch_upscaling`: " + c.error);
    }
  }
}

// Both forms must give the same record, field for field.
TEST(read_upscale_options, object_and_array_forms_give_the_same_record) {
  auto object = commands::read_upscale_options(nlohmann::json::parse(single_ok));
  auto array = commands::read_upscale_options(
      nlohmann::json::parse(R"([["a.png","b.jpg"],2,"/out","{original}_x{scale}","png"])"));
  ASSERT_TRUE(object.has_value());
  ASSERT_TRUE(array.has_value());
  for (const auto* r : {&*object, &*array}) {
    EXPECT_EQ(r->files, (std::vector<std::string>{"a.png", "b.jpg"}));
    EXPECT_EQ(r->scale, 2);
    EXPECT_EQ(r->output_path, "/out");
    EXPECT_EQ(r->naming_pattern, "{original}_x{scale}");
    EXPECT_EQ(r->output_format, "png");
  }
}

TEST(read_batch_upscale_options, fields_in_place) {
  auto got = commands::read_batch_upscale_options(nlohmann::json::parse(
      R"({"output_format":"jpg","naming_pattern":"n","output_path":"/o","scale":4,"folders":["/p/b","/p/a"],"parent_folder":"/p"})"));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->parent_folder, "/p");
  EXPECT_EQ(got->folders, (std::vector<std::string>{"/p/b", "/p/a"}));
  EXPECT_EQ(got->scale, 4);
  EXPECT_EQ(got->output_path, "/o");
  EXPECT_EQ(got->naming_pattern, "n");
  EXPECT_EQ(got->output_format, "jpg");
}

TEST(debug_text, upscale_options) {
  struct text_case {
    std::string name;
    commands::UpscaleOptions options;
    std::string expected;
  };
  // The struct name comes first, then fields in declaration order. Strings are quoted with
  // backslashes, quotes and newlines escaped, so a record prints on one line; scale prints as a
  // bare number.
  const std::vector<text_case> cases = {
      {"windows_paths",
       {{"C:\\in\\a.png", "C:\\in\\b.jpg"}, 2, "C:\\out", "{original}_upscaled_{scale}x", "png"},
       R"(UpscaleOptions { files: ["C:\\in\\a.png", "C:\\in\\b.jpg"], scale: 2, output_path: "C:\\out", naming_pattern: "{original}_upscaled_{scale}x", output_format: "png" })"},
      {"empty_files", {{}, 0, "", "", ""},
       R"(UpscaleOptions { files: [], scale: 0, output_path: "", naming_pattern: "", output_format: "" })"},
      {"quote_and_japanese", {{"/写真/\"a\".png"}, 255, "/出力", "{date}", "original"},
       R"(UpscaleOptions { files: ["/写真/\"a\".png"], scale: 255, output_path: "/出力", naming_pattern: "{date}", output_format: "original" })"},
      {"newline_on_one_line", {{"a\nb"}, 4, "o", "p", "webp"},
       R"(UpscaleOptions { files: ["a\nb"], scale: 4, output_path: "o", naming_pattern: "p", output_format: "webp" })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::debug_text(c.options), c.expected);
  }
}

TEST(debug_text, batch_upscale_options) {
  commands::BatchUpscaleOptions options{"C:\\p", {"C:\\p", "C:\\p\\a"}, 4, "C:\\o", "{original}", "jpg"};
  EXPECT_EQ(commands::debug_text(options),
            R"(BatchUpscaleOptions { parent_folder: "C:\\p", folders: ["C:\\p", "C:\\p\\a"], scale: 4, output_path: "C:\\o", naming_pattern: "{original}", output_format: "jpg" })");
  // A default-built record prints empty strings, an empty list and scale 0.
  commands::BatchUpscaleOptions empty;
  EXPECT_EQ(commands::debug_text(empty),
            R"(BatchUpscaleOptions { parent_folder: "", folders: [], scale: 0, output_path: "", naming_pattern: "", output_format: "" })");
}

}  // namespace
