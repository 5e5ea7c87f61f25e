/*
 * Drives engine::upscale_image_file through the executable and model found under resources beside
 * the test binary. Each test steers that executable per input name with a .ctl file of key=value
 * lines such as exit, stderr, signal, no_output, truncate and size. The fixture gives each test
 * fresh in and out folders, names its inputs after the test and deletes its control files
 * afterwards. The tests cover output naming, the in-place route where the tool writes the final
 * file, the conversion route through a temporary PNG, the error text of each failure and what each
 * failure leaves behind. The detail overloads take a run_environment, so the executable path and
 * font list can be chosen per test.
 */
#include "engine/upscale_run.hpp"

#include <gtest/gtest.h>

#include "engine/image_codec.hpp"
#include "engine/watermark.hpp"
#include "fixtures.hpp"
#include "platform/exe_path.hpp"

namespace {

using engine::image_format;
using engine_test::temp_folder;

// Folder of the running test executable; the public lookups are expected to find the tool and the
// model under it, as the last test checks.
std::filesystem::path exe_folder() { return platform::current_exe_path()->parent_path(); }
std::filesystem::path model_folder() { return exe_folder() / "resources" / "models" / "realesr-animevideov3"; }

// Steers the stand-in for one input file name.
void control(const std::string& input_name, const std::string& lines) {
  // create_directories also succeeds when the folder already exists, so repeated calls can each
  // add a control file, named after the input's full file name plus .ctl.
  std::filesystem::create_directories(model_folder() / "stand-in");
  engine_test::write_text(model_folder() / "stand-in" / (input_name + ".ctl"), lines);
}

class upscale_run : public ::testing::Test {
 protected:
  void SetUp() override {
    // m_dir is a new temp_folder for each test object, so out starts empty and outputs() sees only
    // this test's files.
    std::filesystem::create_directory(m_dir / "in");
    std::filesystem::create_directory(m_dir / "out");
    // Each test uses its own input names, so the control files of parallel tests never meet.
    m_prefix = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a missing file from throwing. TearDown also runs after a
    // failed ASSERT, so no control file outlives its test to steer a later run of the same name.
    for (const auto& name : m_controlled) std::filesystem::remove(model_folder() / "stand-in" / (name + ".ctl"), ignored);
  }
  std::string input(const std::string& extension, const std::string& ctl = "") {
    const std::string name = m_prefix + "." + extension;
    // The extension picks the encoder, and format_for_path is dereferenced unchecked, so only
    // known image extensions may be passed; the 40 x 30 picture becomes 80 x 60 at scale 2.
    engine_test::write_image(m_dir / "in" / name, *engine::format_for_path(name), engine_test::make_image(40, 30));
    // Only written control files are recorded, so TearDown removes exactly those.
    if (!ctl.empty()) {
      control(name, ctl);
      m_controlled.push_back(name);
    }
    return (m_dir / "in" / name).string();
  }
  engine::UpscaleJob job(const std::string& format = "original") const {
    // With scale 2 this pattern names the result after the input's stem, so an input m_prefix.png
    // gives m_prefix_2x.png.
    return {m_dir / "out", "{original}_{scale}", format, 2};
  }
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "out"))
      names.push_back(entry.path().filename().string());
    // Sorted, so the expected lists can be written in name order whatever order the directory is
    // read in.
    std::sort(names.begin(), names.end());
    return names;
  }
  temp_folder m_dir;
  std::string m_prefix;
  std::vector<std::string> m_controlled;
};

TEST_F(upscale_run, same_format_writes_the_output_in_place) {
  const std::string in = input("png");
  ::testing::internal::CaptureStdout();
  auto out = engine::upscale_image_file(job(), in, 1);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, m_dir / "out" / (m_prefix + "_2x.png"));
  // The single log line names the input, the final output and the scale, and ends in a newline.
  EXPECT_EQ(log, "Upscaling " + in + " -> " + out->string() + " (2x)\n");
  auto decoded = engine::decode_image_file(*out);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 80u);
  EXPECT_EQ(decoded->height, 60u);
  // Only the result is in out, because the in-place route writes no temporary file.
  EXPECT_EQ(outputs(), std::vector<std::string>{m_prefix + "_2x.png"});

  // A second run counts up instead of replacing the first result.
  auto again = engine::upscale_image_file(job(), in, 2);
  ASSERT_TRUE(again) << again.error();
  // m_prefix_2x.png is taken, so the next free name is m_prefix_2x (1).png.
  EXPECT_EQ(*again, m_dir / "out" / (m_prefix + "_2x (1).png"));
}

TEST_F(upscale_run, conversion_uses_a_temporary_file_and_removes_it) {
  const std::string in = input("png");
  ::testing::internal::CaptureStdout();
  // A png input with jpg requested takes the conversion route: the tool writes a temporary PNG,
  // which is then re-encoded.
  auto out = engine::upscale_image_file(job("jpg"), in, 1);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->filename().string(), m_prefix + "_2x.jpg");
  // The conversion line follows the first log line, hence the leading newline in the search.
  EXPECT_NE(log.find("\nConverting png to jpg\n"), std::string::npos) << log;
  // Only the JPEG remains, so the temporary file was deleted after a successful conversion.
  EXPECT_EQ(outputs(), std::vector<std::string>{m_prefix + "_2x.jpg"});
  auto decoded = engine::decode_image_file(*out);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 80u);
}

TEST_F(upscale_run, jpeg_input_to_jpg_needs_no_conversion) {
  const std::string in = input("jpeg");
  ::testing::internal::CaptureStdout();
  // jpeg and jpg count as one format, so the tool's output is used in place and nothing is
  // converted.
  auto out = engine::upscale_image_file(job("jpg"), in, 1);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->filename().string(), m_prefix + "_2x.jpg");
  EXPECT_EQ(log.find("Converting"), std::string::npos);
  EXPECT_TRUE(engine::decode_image_file(*out));
}

TEST_F(upscale_run, users_temp_named_file_is_left_alone) {
  const std::string in = input("png");
  const auto users = m_dir / "out" / (m_prefix + "_temp.png");
  // A file the user placed under the temporary file's name, m_prefix_temp.png, must survive byte
  // for byte.
  engine_test::write_text(users, "the user's own file");
  const auto before = engine_test::read_bytes(users);
  auto out = engine::upscale_image_file(job("webp"), in, 1);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(engine_test::read_bytes(users), before);
  EXPECT_EQ(outputs(), (std::vector<std::string>{m_prefix + "_2x.webp", m_prefix + "_temp.png"}));
  // With _temp.png taken, the next free temporary name inserts -1 before the extension; the run
  // wrote elsewhere and cleaned up, since only the user's file and the WebP remain.
  EXPECT_EQ(engine::detail::free_temporary_path(m_dir / "out", m_prefix, "png"),
            m_dir / "out" / (m_prefix + "_temp-1.png"));
}

TEST_F(upscale_run, failure_table_of_the_outside_run) {
  const struct {
    const char* label;
    std::string extension, format, ctl, expected;
    std::vector<std::string> left_behind;  // besides nothing
  } cases[] = {
      {"exit 1 with stderr", "png", "original", "stderr=bad model\nexit=1\n", "Real-ESRGAN failed: bad model", {}},
      {"stderr not UTF-8", "png", "original", "stderr=\xff\xfe bad\nexit=3\n",
       "Real-ESRGAN failed: \xEF\xBF\xBD\xEF\xBF\xBD bad", {}},
      {"exit 2 silently", "png", "original", "exit=2\n", "Real-ESRGAN failed: ", {}},
      {"killed by a signal", "png", "original", "signal=9\n", "Real-ESRGAN failed: terminated by signal 9", {}},
      {"exit 0 without output", "png", "jpg", "no_output=1\n",
       "出力ファイルが作成されませんでした。ディスク容量を確認してください。", {}},
  };
  // Each case gets its own counted input name, so its control file cannot steer another case.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = m_prefix + std::to_string(n++) + "." + c.extension;
    engine_test::write_image(m_dir / "in" / name, *engine::format_for_path(name), engine_test::make_image(8, 8));
    control(name, c.ctl);
    m_controlled.push_back(name);
    auto out = engine::upscale_image_file(job(c.format), (m_dir / "in" / name).string(), 1);
    ASSERT_FALSE(out);
    // The message is "Real-ESRGAN failed: " followed by the tool's stderr, with each byte that is
    // not UTF-8 shown as one replacement character, an empty tail when the tool is silent, or the
    // signal number when it is killed.
    EXPECT_EQ(out.error(), c.expected);
    // No failure of the outside run leaves anything in out.
    EXPECT_TRUE(outputs().empty());
  }
}

TEST_F(upscale_run, broken_results_are_reported_and_stay) {
  // In place: the truncated output stays at the output path, unmarked.
  const std::string in = input("png", "truncate=1\n");
  // truncate makes the tool write a cut-off PNG; decoding it for the watermark fails, and only the
  // message's prefix is compared because the decoder's own text follows it.
  auto out = engine::upscale_image_file(job(), in, 1);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().rfind("Failed to open image for watermark: PNG decoding failed: ", 0), 0u) << out.error();
  EXPECT_EQ(outputs(), std::vector<std::string>{m_prefix + "_2x.png"});

  // Converted: the temporary file stays, no output is claimed.
  std::filesystem::remove(m_dir / "out" / (m_prefix + "_2x.png"));
  // The in-place result was removed first, so outputs() shows only what the conversion route
  // leaves: its temporary PNG and no WebP.
  auto converted = engine::upscale_image_file(job("webp"), in, 1);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().rfind("Failed to open image for conversion: PNG decoding failed: ", 0), 0u)
      << converted.error();
  EXPECT_EQ(outputs(), std::vector<std::string>{m_prefix + "_temp.png"});
}

TEST_F(upscale_run, result_over_the_memory_cap_stays_unmarked) {
  // size=16000x12000 makes the result 192 million pixels, 768,000,000 bytes at four bytes per
  // pixel; the decode for the watermark refuses it, and the file stays under its output name
  // without a mark.
  const std::string in = input("png", "size=16000x12000\n");
  auto out = engine::upscale_image_file(job(), in, 1);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Failed to open image for watermark: Memory limit exceeded");
  EXPECT_EQ(outputs(), std::vector<std::string>{m_prefix + "_2x.png"});
}

TEST_F(upscale_run, messages_before_the_outside_run) {
  const std::string in = input("png");
  ::testing::internal::CaptureStdout();
  // A missing input fails before anything is logged.
  auto missing = engine::upscale_image_file(job(), (m_dir / "in" / "nothing.png").string(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing logged before the input is found";
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Input file not found: " + (m_dir / "in" / "nothing.png").string());

  // A path with an embedded NUL is reported as not found, and the whole string, NUL included, is
  // echoed in the message.
  const std::string with_nul = in + std::string(1, '\0') + "x";
  auto nul = engine::upscale_image_file(job(), with_nul, 1);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "Input file not found: " + with_nul);

  // "/" has no file name from which to build the output name.
  auto root = engine::upscale_image_file(job(), "/", 1);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error(), "Invalid file name");
  // A name whose bytes are not valid UTF-8 is rejected the same way, even though the file exists.
  const auto bad_name = m_dir / "in" / "\xff\xfe.png";
  engine_test::write_text(bad_name, "x");
  auto bad = engine::upscale_image_file(job(), bad_name.string(), 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid file name");

  // A missing output folder fails when it is resolved, and the OS error text is appended to the
  // message.
  engine::UpscaleJob nowhere = job();
  nowhere.output_dir = m_dir / "no-such-folder";
  auto no_dir = engine::upscale_image_file(nowhere, in, 1);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error(), "出力ディレクトリの解決に失敗: No such file or directory (os error 2)");
}

TEST_F(upscale_run, resources_are_searched_in_three_places) {
  const std::string in = input("png");
  // The executable path is layout/a/b/vodevaz, which is never created; only the folders around it
  // matter to the lookup.
  const auto layout = m_dir.path() / "layout";
  const auto deep = layout / "a" / "b";
  std::filesystem::create_directories(deep);
  const auto exe = deep / "vodevaz";
  const engine::detail::run_environment environment{exe, engine::system_font_files()};

  ::testing::internal::CaptureStdout();
  // With nothing in any of the three places the run fails, and the message names only the
  // executable's own folder.
  auto none = engine::detail::upscale_image_file(job(), in, 1, environment);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Real-ESRGANが見つかりません: Real-ESRGAN executable not found. Searched in: " + deep.string());
  EXPECT_EQ(log.rfind("Upscaling ", 0), 0u) << "logged even when the tool is missing";

  // The tool two folders up, found by a path that keeps both "..".
  std::filesystem::create_directories(layout / "resources" / "bin");
  // A copy of the laid-out tool is placed two folders up, at layout/resources/bin.
  std::filesystem::copy_file(exe_folder() / "resources" / "bin" / "realesrgan-ncnn-vulkan",
                             layout / "resources" / "bin" / "realesrgan-ncnn-vulkan");
  auto tool = engine::detail::find_upscaler_executable(exe);
  ASSERT_TRUE(tool) << tool.error();
  // The found path is the executable's folder joined with ../.., not normalised.
  EXPECT_EQ(tool->string(), deep.string() + "/../../resources/bin/realesrgan-ncnn-vulkan");

  // The tool alone is not enough: the model folder is looked up next, and its absence fails the
  // run.
  auto no_model = engine::detail::upscale_image_file(job(), in, 1, environment);
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error(), "Model directory not found. Searched in: " + deep.string());

  // The model one folder up.
  std::filesystem::create_directories(layout / "a" / "resources" / "models" / "realesr-animevideov3");
  auto model = engine::detail::find_model_directory(exe);
  ASSERT_TRUE(model);
  // Like the tool, the model path keeps its .., and the run succeeds with the tool and the model
  // in different places.
  EXPECT_EQ(model->string(), deep.string() + "/../resources/models/realesr-animevideov3");
  auto out = engine::detail::upscale_image_file(job(), in, 1, environment);
  ASSERT_TRUE(out) << out.error();

  // Beside the executable wins over the places above it.
  std::filesystem::create_directories(deep / "resources" / "bin");
  // A plain text file beside the executable is found first even though it cannot run; starting it
  // fails with permission denied, os error 13.
  engine_test::write_text(deep / "resources" / "bin" / "realesrgan-ncnn-vulkan", "not executable");
  EXPECT_EQ(*engine::detail::find_upscaler_executable(exe), deep / "resources" / "bin" / "realesrgan-ncnn-vulkan");
  auto not_executable = engine::detail::upscale_image_file(job(), in, 1, environment);
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), "Failed to execute Real-ESRGAN: Permission denied (os error 13)");
}

TEST_F(upscale_run, executable_path_failures) {
  const std::string in = input("png");
  const struct {
    const char* label;
    // The value the environment reports for the current executable path, either an error or a
    // path.
    result<std::filesystem::path> exe;
    std::string expected;
  } cases[] = {
      {"no exe path", fail("Operation not permitted (os error 1)"),
       "Real-ESRGANが見つかりません: Failed to get current exe path: Operation not permitted (os error 1)"},
      {"no parent", std::filesystem::path("/"), "Real-ESRGANが見つかりません: Failed to get parent directory"},
      {"bare name", std::filesystem::path("vodevaz"), "Real-ESRGANが見つかりません: Failed to get parent directory"},
  };
  // Neither "/" nor a bare file name yields a parent folder the lookup accepts, so both give the
  // same message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = engine::detail::upscale_image_file(job(), in, 1, {c.exe, engine::system_font_files()});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.expected);
  }
  // find_model_directory passes the exe-path error through without the prefix that the run adds.
  auto model = engine::detail::find_model_directory(fail("Operation not permitted (os error 1)"));
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error(), "Failed to get current exe path: Operation not permitted (os error 1)");
}

TEST_F(upscale_run, no_font_fails_both_routes) {
  const std::string in = input("png");
  // The real executable path keeps the tool and the model findable; only the font list names a
  // file that does not exist.
  const engine::detail::run_environment environment{platform::current_exe_path(), {m_dir / "none.ttf"}};
  auto in_place = engine::detail::upscale_image_file(job(), in, 1, environment);
  ASSERT_FALSE(in_place);
  EXPECT_EQ(in_place.error(), "Failed to load system font");
  auto converted = engine::detail::upscale_image_file(job("jpg"), in, 1, environment);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), "Failed to load system font");
  // Each route keeps what the tool wrote before the font failure: the in-place result and the
  // conversion's temporary PNG.
  EXPECT_EQ(outputs(), (std::vector<std::string>{m_prefix + "_2x.png", m_prefix + "_temp.png"}));
}

TEST(upscaler_lookup, public_functions_find_the_laid_out_resources) {
  // The public overloads use the running executable's path, and find the tool and model laid out
  // beside the test binary in the first place searched.
  auto tool = engine::find_upscaler_executable();
  ASSERT_TRUE(tool) << tool.error();
  EXPECT_EQ(*tool, exe_folder() / "resources" / "bin" / "realesrgan-ncnn-vulkan");
  auto model = engine::find_model_directory();
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(*model, model_folder());
}

}  // namespace
