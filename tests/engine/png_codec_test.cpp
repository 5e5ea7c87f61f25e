// The PNG writer's band path: files made of several deflated bands must be standard PNGs that
// libpng and ImageMagick read back to exactly the pixels written.
#include <gtest/gtest.h>
#include <png.h>

#include <random>
#include <string>
#include <vector>

#include "engine/image_codec.hpp"
#include "fixtures.hpp"

namespace {

using engine::image_format;
using engine_test::temp_folder;

struct chunk {
  std::string type;
  std::size_t offset;  // of the data
  std::uint32_t length;
};

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::vector<chunk> chunks_of(const std::vector<std::uint8_t>& png) {
  std::vector<chunk> found;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(&png[at]);
    found.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8), at + 8, length});
    at += std::size_t{length} + 12;
  }
  return found;
}

// Decoded by libpng's own simplified reader, which checks every CRC and the stream's Adler-32.
std::vector<std::uint8_t> libpng_rgba(const std::vector<std::uint8_t>& png, std::uint32_t& width,
                                      std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) ADD_FAILURE() << image.message;
  width = image.width;
  height = image.height;
  return pixels;
}

// Gradients with an alpha channel that changes from pixel to pixel.
engine::image_buffer picture(std::uint32_t width, std::uint32_t height) {
  engine::image_buffer image = engine_test::make_image(width, height);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = static_cast<std::uint8_t>(i * 7 / 4);
  return image;
}

engine::image_buffer noise(std::uint32_t width, std::uint32_t height) {
  engine::image_buffer image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height * 4);
  std::mt19937 random(11);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return image;
}

void expect_same_pixels(const std::vector<std::uint8_t>& png, const engine::image_buffer& image) {
  std::uint32_t width = 0, height = 0;
  const auto decoded = libpng_rgba(png, width, height);
  EXPECT_EQ(width, image.width);
  EXPECT_EQ(height, image.height);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), image.pixels.begin(), image.pixels.end()));
}

TEST(png_bands, band_edges_decode_to_the_same_pixels) {
  temp_folder dir;
  const struct {
    const char* name;
    std::uint32_t width, height, band_rows;
  } cases[] = {
      {"one row", 37, 1, 8},       {"band minus one", 37, 7, 8},       {"one band", 37, 8, 8},
      {"band plus one", 37, 9, 8}, {"two bands minus one", 37, 15, 8}, {"three bands", 37, 17, 8},
      {"many bands", 3, 500, 7},   {"one pixel wide", 1, 40, 3},       {"wide bands", 300, 260, 256},
      // The band count must not wrap: a band taller than the image is one band.
      {"band height at the 32-bit limit", 37, 9, 0xffffffff}, {"band height near the limit", 37, 9, 0xfffffff8},
  };
  engine_test::identify_batch identify;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = picture(c.width, c.height);
    auto png = engine::detail::encode_png_in_bands(image, c.band_rows);
    ASSERT_TRUE(png) << png.error();
    expect_same_pixels(*png, image);

    const auto found = chunks_of(*png);
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ(found.front().type, "IHDR");
    EXPECT_EQ(found.back().type, "IEND");
    EXPECT_EQ(found.back().offset + 4, png->size());
    for (std::size_t i = 1; i + 1 < found.size(); ++i) EXPECT_EQ(found[i].type, "IDAT");
    // A zlib header for deflate with a 32 KiB window and a valid check value.
    const std::uint8_t cmf = (*png)[found[1].offset], flg = (*png)[found[1].offset + 1];
    EXPECT_EQ(cmf, 0x78);
    EXPECT_EQ((cmf * 256 + flg) % 31, 0);

    identify.add(dir / (std::string(c.name) + ".png"), *png, c.width, c.height);
  }
  identify.expect_all_read();
}

TEST(png_bands, images_from_a_megapixel_take_the_band_path) {
  // libpng writes 8 KiB IDAT chunks, the band path 256 KiB ones; noise keeps both paths' streams long.
  const struct {
    std::uint32_t width, height;
    std::uint32_t first_idat;
  } cases[] = {{1000, 1000, 8192}, {1024, 1024, 262144}, {1500, 2001, 262144}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto image = noise(c.width, c.height);
    auto png = engine::encode_image(image_format::png, image);
    ASSERT_TRUE(png) << png.error();
    const auto found = chunks_of(*png);
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ(found[1].length, c.first_idat);
    for (std::size_t i = 1; i + 2 < found.size(); ++i) ASSERT_EQ(found[i].length, c.first_idat) << "chunk " << i;
    expect_same_pixels(*png, image);
  }
}

TEST(png_bands, a_failed_write_leaves_no_file_and_the_pool_whole) {
  temp_folder dir;
  const auto image = picture(1024, 1100);
  auto failed = engine::encode_image_file(dir / "missing" / "out.png", image_format::png, image);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // The next encode on the same pool works and is whole.
  auto written = engine::encode_image_file(dir / "out.png", image_format::png, image);
  ASSERT_TRUE(written) << written.error();
  expect_same_pixels(engine_test::read_bytes(dir / "out.png"), image);
}

}  // namespace
