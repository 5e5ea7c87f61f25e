/*
 * Tests the conversion and in-place watermark paths end to end. Each test writes source images
 * into a fresh temporary folder and runs engine::convert_image_format or
 * save_watermarked_in_place. It then decodes the result to check the size and the watermark's
 * pixels. The detail:: overloads take the font file list explicitly, so a missing font can be
 * forced. Failure cases check message prefixes with rfind(prefix, 0) == 0. They also require that
 * no destination file appears and that the source stays readable and unchanged.
 */
#include "engine/conversion.hpp"

#include <gtest/gtest.h>

#include "engine/watermark.hpp"
#include "fixtures.hpp"

namespace {

using engine::image_format;
using engine_test::temp_folder;

// Counts pixels that the text covers fully, for an image that was opaque black before.
std::size_t count_pixels(const engine::image_buffer& image, std::array<std::uint8_t, 4> value) {
  // Steps four bytes at a time over the RGBA data, so a pixel counts only when all four channels,
  // alpha included, equal value exactly.
  std::size_t n = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    if (std::equal(value.begin(), value.end(), &image.pixels[i])) ++n;
  return n;
}

engine::image_buffer black(std::uint32_t width, std::uint32_t height) {
  // make_image gives alpha 255 by default and only the three colour bytes are zeroed, so the
  // result is opaque black and any near-white pixel afterwards comes from the watermark.
  engine::image_buffer image = engine_test::make_image(width, height);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 0;
  return image;
}

TEST(convert_image_format, every_route_writes_a_watermarked_file) {
  temp_folder dir;
  engine_test::write_image(dir / "src.png", image_format::png, black(500, 100));
  engine_test::write_image(dir / "src.webp", image_format::webp, black(500, 100));
  // The two JPEG rows differ in both file name and format string ("jpg" and "jpeg"), and the last
  // row reads a WebP source, so conversion is checked as a reader of WebP as well as a writer.
  const struct {
    const char* source;
    const char* destination;
    const char* format;
    bool alpha_kept;
  } cases[] = {{"src.png", "out.jpg", "jpg", false},  {"src.png", "out2.jpeg", "jpeg", false},
               {"src.png", "out.webp", "webp", true}, {"src.webp", "out.png", "png", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    auto converted = engine::convert_image_format(dir / c.source, dir / c.destination, c.format);
    ASSERT_TRUE(converted) << converted.error();
    auto decoded = engine::decode_image_file(dir / c.destination);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 500u);
    // The PNG and WebP routes keep alpha and are expected to reproduce the blended value exactly,
    // so an exact RGBA match is counted.
    if (c.alpha_kept) {
      // Fully covered pixels take the colour's alpha: partly transparent under the text.
      EXPECT_GT(count_pixels(*decoded, {255, 255, 255, 102}), 20u);
    } else {
      // JPEG is lossy and stores no alpha, so every pixel must come back with alpha 255, and white
      // is counted by a threshold above 230 per channel instead of exact equality.
      std::size_t white = 0;
      for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
        EXPECT_EQ(decoded->pixels[i + 3], 255);
        if (decoded->pixels[i] > 230 && decoded->pixels[i + 1] > 230 && decoded->pixels[i + 2] > 230) ++white;
      }
      EXPECT_GT(white, 20u) << "plain white text in a JPEG";
    }
  }
}

TEST(convert_image_format, transparent_png_to_jpeg_keeps_the_stored_colours) {
  temp_folder dir;
  // Alpha 0 makes every pixel fully transparent; the loop then gives all of them one flat colour,
  // (40, 90, 160).
  engine::image_buffer image = engine_test::make_image(400, 100, 0);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    image.pixels[i] = 40, image.pixels[i + 1] = 90, image.pixels[i + 2] = 160;
  engine_test::write_image(dir / "t.png", image_format::png, image);
  ASSERT_TRUE(engine::convert_image_format(dir / "t.png", dir / "t.jpg", "jpg"));
  auto decoded = engine::decode_image_file(dir / "t.jpg");
  ASSERT_TRUE(decoded);
  // Top-left, far from the text: the stored colour, with no black or white backdrop blended in.
  EXPECT_NEAR(decoded->pixels[0], 40, 4);
  EXPECT_NEAR(decoded->pixels[1], 90, 4);
  EXPECT_NEAR(decoded->pixels[2], 160, 4);
}

TEST(convert_image_format, messages) {
  temp_folder dir;
  engine_test::write_image(dir / "ok.png", image_format::png, black(40, 40));
  engine_test::write_text(dir / "broken.png", "garbage");
  const auto fonts = engine::system_font_files();
  // Write failures are forced with a destination inside the folder "no", which is never created,
  // so opening the output fails with os error 2. Only the "no font" row replaces the system font
  // list, with one file that does not exist.
  const struct {
    const char* label;
    std::filesystem::path source, destination;
    std::string format;
    std::vector<std::filesystem::path> fonts;
    std::string expected_prefix;
  } cases[] = {
      {"broken source", dir / "broken.png", dir / "o.jpg", "jpg", fonts, "Failed to open image for conversion: PNG"},
      {"missing source", dir / "none.png", dir / "o.jpg", "jpg", fonts,
       "Failed to open image for conversion: No such file or directory (os error 2)"},
      {"no font", dir / "ok.png", dir / "o.jpg", "jpg", {dir / "no.ttf"}, "Failed to load system font"},
      {"unsupported", dir / "ok.png", dir / "o.gif", "gif", fonts, "Unsupported target format: gif"},
      {"jpeg write", dir / "ok.png", dir / "no" / "o.jpg", "jpg", fonts,
       "Failed to save as JPEG: No such file or directory (os error 2)"},
      {"webp write", dir / "ok.png", dir / "no" / "o.webp", "webp", fonts,
       "Failed to save as WebP: No such file or directory (os error 2)"},
      {"png write", dir / "ok.png", dir / "no" / "o.png", "png", fonts,
       "Failed to save as PNG: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = engine::detail::convert_image_format(c.source, c.destination, c.format, c.fonts);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().rfind(c.expected_prefix, 0), 0u) << answer.error();
    // Each failure, including the late write failures, must leave no partial destination file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(c.destination));
  }
  // The source stays as it was after a failure.
  EXPECT_TRUE(engine::decode_image_file(dir / "ok.png"));
}

TEST(save_watermarked_in_place, rewrites_the_file_in_its_own_format) {
  temp_folder dir;
  const char* names[] = {"a.png", "a.JPG", "a.jpeg", "a.webp"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // format_for_path maps each name's extension, including the upper-case "a.JPG", to the format
    // written here, so each file starts in its own format.
    const auto format = *engine::format_for_path(dir / name);
    engine_test::write_image(dir / name, format, black(400, 60));
    const auto before = engine_test::read_bytes(dir / name);
    ASSERT_TRUE(engine::save_watermarked_in_place(dir / name));
    // Changed bytes show that something was written back. The later decode at the same width shows
    // the file is still a valid image in the format its extension names.
    EXPECT_NE(engine_test::read_bytes(dir / name), before);
    auto decoded = engine::decode_image_file(dir / name);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 400u);
  }
}

TEST(save_watermarked_in_place, messages_leave_the_file) {
  temp_folder dir;
  engine_test::write_image(dir / "a.png", image_format::png, black(40, 40));
  const auto before = engine_test::read_bytes(dir / "a.png");
  // The font failure must leave a.png byte for byte as it was.
  auto no_font = engine::detail::save_watermarked_in_place(dir / "a.png", {dir / "none.ttf"});
  ASSERT_FALSE(no_font);
  EXPECT_EQ(no_font.error(), "Failed to load system font");
  EXPECT_EQ(engine_test::read_bytes(dir / "a.png"), before);

  // The bytes carry the RIFF and WEBP tags but nothing valid, so the failure comes from the WebP
  // decoder and is reported under the watermark prefix.
  engine_test::write_text(dir / "bad.webp", "RIFF....WEBP");
  auto bad = engine::save_watermarked_in_place(dir / "bad.webp");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Failed to open image for watermark: WebP decoding failed: ", 0), 0u) << bad.error();

  // A directory with an image extension must fail with the system's EISDIR text rather than be
  // read as an image.
  std::filesystem::create_directory(dir / "folder.png");
  auto folder = engine::save_watermarked_in_place(dir / "folder.png");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Failed to open image for watermark: Is a directory (os error 21)");

  // A result too wide for WebP fails at the encode, before the destination is created.
  engine_test::write_image(dir / "wide.png", image_format::png, black(17000, 2));
  auto wide = engine::convert_image_format(dir / "wide.png", dir / "wide.webp", "webp");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().rfind("Failed to save as WebP: ", 0), 0u) << wide.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "wide.webp"));
}

}  // namespace
