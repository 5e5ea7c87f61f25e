// The JPEG writer's band path: bands joined at restart markers must give one baseline file whose
// pixels are exactly those of the same image encoded in one piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/band_pool.hpp"
#include "engine/image_codec.hpp"
#include "fixtures.hpp"

namespace {

using engine::image_format;
using engine_test::temp_folder;

// Marker codes in file order, up to the end of the image (restart markers inside the scan too).
std::vector<std::uint8_t> markers_of(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::uint8_t> found;
  bool in_scan = false;
  // Scanning starts at 2 to skip the start-of-image marker. A byte that is not FF, or FF followed
  // by 00 (stuffed data) or by FF (fill), is passed over one byte at a time.
  for (std::size_t at = 2; at + 1 < jpeg.size();) {
    if (jpeg[at] != 0xff || jpeg[at + 1] == 0x00 || jpeg[at + 1] == 0xff) {
      ++at;
      continue;
    }
    const std::uint8_t code = jpeg[at + 1];
    found.push_back(code);
    if (code == 0xd9) break;
    // Restart markers and markers met inside entropy-coded data have no length field, so only
    // their two bytes are stepped over. in_scan stays true once start-of-scan (DA) has been seen.
    if (in_scan || (code >= 0xd0 && code <= 0xd7)) {
      at += 2;
      continue;
    }
    in_scan = code == 0xda;
    // Other segments carry a big-endian length that counts its own two bytes, so the next marker
    // is 2 + length bytes on.
    at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
  }
  return found;
}

std::size_t count_of(const std::vector<std::uint8_t>& markers, std::uint8_t code) {
  return static_cast<std::size_t>(std::count(markers.begin(), markers.end(), code));
}

TEST(jpeg_bands, band_edges_decode_like_one_piece) {
  temp_folder dir;
  // Heights just under, at and over the band size test a partial last band. For "rows rounded to
  // MCUs", 100 rows at a requested 20 must give 4 bands, not 5. Band height 0xffffffff must still
  // give one band.
  const struct {
    const char* name;
    std::uint32_t width, height, band_rows, bands;
  } cases[] = {
      {"one row", 40, 1, 16, 1},        {"band minus one", 40, 15, 16, 1}, {"one band", 40, 16, 16, 1},
      {"band plus one", 40, 17, 16, 2}, {"three bands", 40, 33, 16, 3},    {"rows rounded to MCUs", 40, 100, 20, 4},
      {"many bands", 37, 300, 16, 19},   {"band height at the 32-bit limit", 40, 33, 0xffffffff, 1},
  };
  engine_test::identify_batch identify;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = engine_test::make_image(c.width, c.height);
    auto banded = engine::detail::encode_jpeg_in_bands(image, c.band_rows);
    // Passing the image height as band_rows gives the one-piece encoding used as the reference.
    auto whole = engine::detail::encode_jpeg_in_bands(image, c.height);
    ASSERT_TRUE(banded) << banded.error();
    ASSERT_TRUE(whole) << whole.error();
    auto banded_pixels = engine::decode_image(image_format::jpeg, *banded);
    auto whole_pixels = engine::decode_image(image_format::jpeg, *whole);
    ASSERT_TRUE(banded_pixels) << banded_pixels.error();
    ASSERT_TRUE(whole_pixels) << whole_pixels.error();
    EXPECT_EQ(banded_pixels->width, c.width);
    EXPECT_EQ(banded_pixels->height, c.height);
    // The pixels must be identical, not merely close.
    EXPECT_TRUE(banded_pixels->pixels == whole_pixels->pixels);

    // Baseline, one scan, and restart markers 0-7 in turn between the bands.
    const auto markers = markers_of(*banded);
    EXPECT_EQ(count_of(markers, 0xc0), 1u);
    EXPECT_EQ(count_of(markers, 0xc2), 0u);
    EXPECT_EQ(count_of(markers, 0xda), 1u);
    // DD (define restart interval) must appear only when there is more than one band.
    EXPECT_EQ(count_of(markers, 0xdd), c.bands > 1 ? 1u : 0u);
    std::vector<std::uint8_t> restarts, expected_restarts;
    for (std::uint8_t code : markers)
      if (code >= 0xd0 && code <= 0xd7) restarts.push_back(code);
    for (std::uint32_t b = 1; b < c.bands; ++b)
      expected_restarts.push_back(static_cast<std::uint8_t>(0xd0 + (b - 1) % 8));
    EXPECT_EQ(restarts, expected_restarts);
    EXPECT_EQ(markers.back(), 0xd9);

    // All banded files go to one identify run, which must read each with warnings as errors and
    // report the given size.
    identify.add(dir / (std::string(c.name) + ".jpg"), *banded, c.width, c.height);
  }
  identify.expect_all_read();
}

TEST(jpeg_bands, images_from_a_megapixel_take_the_band_path) {
  // With fewer than two bands in parallel the band path is not taken, so nothing can be checked.
  if (engine::detail::band_parallelism() < 2) GTEST_SKIP() << "one core: one band";
  const struct {
    std::uint32_t width, height;
    bool restarts;
  } cases[] = {{1000, 1000, false}, {1024, 1024, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    auto jpeg = engine::encode_image(image_format::jpeg, engine_test::make_image(c.width, c.height));
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(count_of(markers_of(*jpeg), 0xdd), c.restarts ? 1u : 0u);
    EXPECT_TRUE(engine::decode_image(image_format::jpeg, *jpeg));
  }
}

}  // namespace
