/*
 * Tests the watermark drawing: where the text box goes, how one pixel is blended towards the
 * colour, how the coverage grid turns outline edges into signed cell values whose running sum
 * gives coverage, and how add_watermark ties these together using the first usable font file.
 * Several tests take a system font from engine::system_font_files, using its first entry if it
 * exists and otherwise its second. The helpers below build and read buffers of four bytes per
 * pixel, row by row with no padding.
 */
#include "engine/watermark.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "fixtures.hpp"

namespace {

using engine::rgba_colour;
using engine_test::temp_folder;

// Builds a width x height buffer of one repeated four-byte pixel; the size is widened before
// multiplying.
engine::image_buffer solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> pixel) {
  engine::image_buffer image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::copy(pixel.begin(), pixel.end(), &image.pixels[i]);
  return image;
}

std::array<std::uint8_t, 4> pixel_at(const engine::image_buffer& image, std::uint32_t x, std::uint32_t y) {
  // Pixel (x, y) starts at byte (y * width + x) * 4, with y widened first so the product cannot
  // wrap in 32 bits.
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(watermark, offsets) {
  // The text box is 368 x 35 at the bottom right: 1000 x 800 gives 1000 - 368 = 632 and 800 - 35 =
  // 765, 369 x 36 gives 1, 1, and anything no larger than the box, down to 0 x 0, clamps to 0, 0.
  const struct {
    std::uint32_t width, height;
    std::int32_t left, top;
  } cases[] = {{1000, 800, 632, 765}, {368, 35, 0, 0}, {300, 20, 0, 0}, {369, 36, 1, 1}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(engine::watermark_offsets(c.width, c.height), std::make_pair(c.left, c.top));
  }
}

// Each channel moves from its value towards the colour's by the coverage and is truncated. The
// colour is white with alpha 102, so black at 0.5 gives 127.5 -> 127 and alpha 255 + (102 - 255) *
// 0.5 = 178.5 -> 178; an opaque pixel at full coverage ends at alpha 102, and coverage 0 changes
// nothing.
TEST(watermark, blend_table) {
  const struct {
    std::array<std::uint8_t, 4> before;
    float coverage;
    std::array<std::uint8_t, 4> after;
  } cases[] = {
      {{0, 0, 0, 255}, 1.0f, {255, 255, 255, 102}},       {{0, 0, 0, 255}, 0.5f, {127, 127, 127, 178}},
      {{0, 0, 0, 0}, 0.5f, {127, 127, 127, 51}},           {{128, 128, 128, 255}, 0.25f, {159, 159, 159, 216}},
      {{200, 100, 50, 255}, 0.3f, {216, 146, 111, 209}},   {{10, 20, 30, 255}, 0.0f, {10, 20, 30, 255}},
      {{255, 255, 255, 255}, 1.0f, {255, 255, 255, 102}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coverage);
    auto pixel = c.before;
    engine::blend_pixel(pixel.data(), engine::WATERMARK_COLOUR, c.coverage);
    EXPECT_EQ(pixel, c.after);
  }
}

TEST(watermark, running_sum_spans_rows_and_cells_off_the_canvas) {
  // Values -0.4, 0, +2.1, 0.0 give running sums -0.4, -0.4, 1.7, 1.7 over a 2 x 2 grid.
  auto canvas = solid(4, 4, {0, 0, 0, 255});
  // Cells are stored row by row, and the blend keeps one running sum across all of them in that
  // order.
  engine::coverage_grid grid(2, 2, {-0.4f, 0.0f, 2.1f, 0.0f});
  engine::drawing_context context;
  context.left_offset = 1;
  context.top_offset = 1;
  // Cell column c lands at canvas x = box_left + left_offset + c, so column 0 is at -1 and column
  // 1 at 0; row r lands at y = 0 + 1 + r.
  context.box_left = -2.0f;  // first column falls off the canvas's left edge
  context.box_top = 0.0f;
  context.canvas = &canvas;
  context.colour = engine::WATERMARK_COLOUR;
  // Off-canvas cells are not drawn but still add to the sum: cell 2's +2.1 is why cell 3 reaches
  // 1.7.
  engine::blend_glyph_coverage(grid, context);
  auto expected_04 = std::array<std::uint8_t, 4>{0, 0, 0, 255};
  engine::blend_pixel(expected_04.data(), engine::WATERMARK_COLOUR, 0.4f);
  EXPECT_EQ(pixel_at(canvas, 0, 1), expected_04);  // cell 1: sum -0.4 -> coverage 0.4
  // Coverage is the absolute sum clamped to 1, so 1.7 blends like full coverage: white with alpha
  // 102.
  EXPECT_EQ(pixel_at(canvas, 0, 2), (std::array<std::uint8_t, 4>{255, 255, 255, 102}));  // cell 3: 1.7 -> 1
  // The grid reaches only x = 0, so every pixel from column 1 on stays as it was.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 1; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(pixel_at(canvas, x, y), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    }
}

TEST(rasterizer, squares_give_exact_coverage_and_windings_cancel) {
  // Mirrors the blend: the coverage of each cell is the absolute running sum in storage order.
  auto coverage_of = [](const engine::coverage_grid& grid) {
    std::vector<float> out(grid.size());
    float sum = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) out[i] = std::fabs(sum += grid.cells()[i]);
    return out;
  };
  auto square = [](engine::coverage_grid& grid, float x0, float y0, float x1, float y1, bool clockwise) {
    std::vector<engine::grid_point> p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // Reversing the points flips the winding; the absolute value makes either direction give the
    // same coverage.
    if (!clockwise) std::reverse(p.begin(), p.end());
    for (int i = 0; i < 4; ++i) grid.line(p[i], p[(i + 1) % 4]);
  };
  engine::coverage_grid whole(4, 4);
  square(whole, 1, 1, 3, 3, true);
  // The square from (1, 1) to (3, 3) fills rows 1-2 and columns 1-2, which are cells 5, 6, 9 and
  // 10.
  const std::vector<float> expected = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
  auto got = coverage_of(whole);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << i;

  engine::coverage_grid half(3, 1);
  square(half, 0.5f, 0, 2.5f, 1, false);
  got = coverage_of(half);
  // Edges at x = 0.5 and x = 2.5 cut the outer cells in half.
  EXPECT_NEAR(got[0], 0.5f, 1e-6);
  EXPECT_NEAR(got[1], 1.0f, 1e-6);
  EXPECT_NEAR(got[2], 0.5f, 1e-6);

  engine::coverage_grid cancel(4, 4);
  square(cancel, 0, 0, 4, 4, true);
  square(cancel, 1, 1, 3, 3, false);
  got = coverage_of(cancel);
  // The inner square of opposite winding cancels the outer one, leaving cell 5 empty while border
  // cell 0 stays covered.
  EXPECT_NEAR(got[5], 0.0f, 1e-6);
  EXPECT_NEAR(got[0], 1.0f, 1e-6);

  // A quadratic bulge and a cubic close a shape whose coverage adds up to its area (a disc here).
  engine::coverage_grid disc(20, 20);
  // 0.5523 times the radius 8 places the cubic control points so that each cubic follows a quarter
  // circle around (10, 10).
  const float k = 0.5523f * 8;
  disc.cubic({18, 10}, {18, 10 + k}, {10 + k, 18}, {10, 18});
  disc.cubic({10, 18}, {10 - k, 18}, {2, 10 + k}, {2, 10});
  disc.cubic({2, 10}, {2, 10 - k}, {10 - k, 2}, {10, 2});
  // The quadratic from (10, 2) with control point (18, 2) to (18, 10) bulges into the corner
  // instead of following the circle.
  disc.quadratic({10, 2}, {18, 2}, {18, 10});
  got = coverage_of(disc);
  const float area = std::accumulate(got.begin(), got.end(), 0.0f);
  // Three quarter discs of radius 8, and a quarter made of the centre triangle and a parabolic segment.
  const float expected_area = 3 * 3.14159265f * 64 / 4 + 32 + 2.0f / 3 * 32;
  // Flattened chords lie inside the curves, up to about 0.15 pixel here.
  EXPECT_LT(area, expected_area);
  // The expected area is about 150.8 + 32 + 21.3 = 204.1, so the result must lie between about 198
  // and 204.1.
  EXPECT_GT(area, expected_area * 0.97f);
}

TEST(watermark, draws_white_text_in_the_bottom_right) {
  // On a 1000 x 800 image the text box starts at 632, 765, as in the offsets table.
  auto result = engine::add_watermark(solid(1000, 800, {0, 0, 0, 255}));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->width, 1000u);
  ASSERT_EQ(result->height, 800u);
  std::size_t full = 0, changed = 0;
  for (std::uint32_t y = 0; y < 800; ++y)
    for (std::uint32_t x = 0; x < 1000; ++x) {
      const auto p = pixel_at(*result, x, y);
      if (p == std::array<std::uint8_t, 4>{0, 0, 0, 255}) continue;
      ++changed;
      // Only fully covered pixels become exactly white with alpha 102; partly covered edge pixels
      // count as changed but not full.
      if (p == std::array<std::uint8_t, 4>{255, 255, 255, 102}) ++full;
      // The text sits right of the left offset, inside the 20-pixel line below the top offset.
      ASSERT_GE(x, 632u);
      ASSERT_LT(x, 632u + 200u);
      ASSERT_GE(y, 765u);
      ASSERT_LT(y, 765u + 21u);
      // Every channel moves towards the colour by one coverage.
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[1], p[2]);
    }
  // More than 30 full pixels show that text was drawn, and more changed than full show antialiased
  // edges.
  EXPECT_GT(full, 30u);
  EXPECT_GT(changed, full);
}

TEST(watermark, small_images_are_clipped_and_other_layouts_become_rgba8) {
  const struct {
    const char* label;
    engine::pixel_layout layout;
    std::uint32_t width, height;
  } cases[] = {{"300x20 rgba", engine::pixel_layout::rgba8, 300, 20},
               {"1x1 rgba", engine::pixel_layout::rgba8, 1, 1},
               {"368x35 gray", engine::pixel_layout::gray8, 368, 35},
               {"400x50 rgb", engine::pixel_layout::rgb8, 400, 50},
               {"400x50 rgb16", engine::pixel_layout::rgb16, 400, 50},
               {"400x50 gray-alpha16", engine::pixel_layout::gray_alpha16, 400, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    engine::image_buffer image;
    image.width = c.width;
    image.height = c.height;
    image.layout = c.layout;
    // Each buffer is zero-filled at its layout's own bytes per pixel, and the result must come
    // back as RGBA8 of the same size.
    image.pixels.assign(std::size_t{c.width} * c.height * engine::bytes_per_pixel(c.layout), 0);
    auto result = engine::add_watermark(std::move(image));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->layout, engine::pixel_layout::rgba8);
    EXPECT_EQ(result->width, c.width);
    EXPECT_EQ(result->height, c.height);
    ASSERT_EQ(result->pixels.size(), std::size_t{c.width} * c.height * 4);
    // Images narrower than 368 get offsets 0, 0 and the text is clipped; for those at least 300
    // wide the check counts bytes of 255 as drawn text, and the 1 x 1 case checks only size and
    // layout.
    if (c.width >= 300) {
      const auto white = std::count(result->pixels.begin(), result->pixels.end(), std::uint8_t{255});
      EXPECT_GT(white, 100) << "text drawn from (0, 0)";
    }
  }
}

TEST(watermark, font_files_in_order) {
  temp_folder dir;
  engine_test::write_text(dir / "not-a-font.ttf", "this is no font");
  const auto real = engine::system_font_files();
  const auto usable = std::filesystem::exists(real[0]) ? real[0] : real[1];
  ASSERT_TRUE(std::filesystem::exists(usable)) << "needs fonts-liberation";
  const struct {
    const char* label;
    std::vector<std::filesystem::path> files;
    bool ok;
  } cases[] = {
      {"first is no font, second serves", {dir / "not-a-font.ttf", usable}, true},
      {"first missing, second serves", {dir / "missing.ttf", usable}, true},
      {"first is no font, second missing", {dir / "not-a-font.ttf", dir / "missing.ttf"}, false},
      {"both missing", {dir / "missing.ttf", dir / "missing2.ttf"}, false},
      {"a folder and an empty file", {dir.path(), dir / "empty.ttf"}, false},
  };
  // The table holds only paths, so writing the empty file here still makes it exist before the
  // loop.
  engine_test::write_text(dir / "empty.ttf", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Files are tried in order and the first one that parses serves; missing files, non-font and
    // empty files and folders are passed over, and when none serves the error is one fixed
    // message.
    auto result = engine::add_watermark(solid(400, 40, {0, 0, 0, 255}), c.files);
    ASSERT_EQ(bool(result), c.ok);
    if (!c.ok) {
      EXPECT_EQ(result.error(), "Failed to load system font");
    }
  }
}

TEST(watermark, kerning_pulls_a_pair_together_also_across_a_space) {
  const auto real = engine::system_font_files();
  const auto usable = std::filesystem::exists(real[0]) ? real[0] : real[1];
  auto face = engine::font::parse(engine_test::read_bytes(usable));
  ASSERT_TRUE(face) << face.error();
  // Large enough that the V-o pair moves the o by several pixels.
  constexpr float scale = 400.0f;
  // h converts font units to pixels, so the span from descender to ascender is scale pixels tall.
  const float h = scale / static_cast<float>(face->ascender() - face->descender());
  const auto v = face->glyph_index(U'V'), o = face->glyph_index(U'o'), space = face->glyph_index(U' ');
  // The V-o kerning in pixels; at least 4 pixels of pull makes it stand out from the 1.5-pixel
  // tolerance below.
  const float kern = static_cast<float>(face->kerning(v, o)) * h;
  ASSERT_LT(kern, -4.0f) << "Liberation Sans kerns V-o";

  // The rightmost column the text touches: the o's right edge.
  auto rightmost_ink = [&](std::string_view text) {
    auto canvas = solid(800, 480, {0, 0, 0, 255});
    engine::draw_watermark_text(canvas, engine::WATERMARK_COLOUR, 0, 0, scale, scale, *face, text);
    int right = -1;
    for (std::uint32_t y = 0; y < canvas.height; ++y)
      for (std::uint32_t x = 0; x < canvas.width; ++x)
        if (pixel_at(canvas, x, y) != std::array<std::uint8_t, 4>{0, 0, 0, 255}) right = std::max(right, int(x));
    return right;
  };
  // The o alone has its pen at 0, so its rightmost ink is the reference for where a later o ends.
  const int o_alone = rightmost_ink("o");
  ASSERT_GT(o_alone, 0);
  const float v_advance = static_cast<float>(face->advance_width(v)) * h;
  const float space_advance = static_cast<float>(face->advance_width(space)) * h;
  // In "V o" the V-o kerning still applies across the space, so the o's pen is V's advance plus
  // the space's advance plus the kern.
  const struct {
    std::string_view text;
    float pen_of_o;
  } cases[] = {{"Vo", v_advance + kern}, {"V o", v_advance + space_advance + kern}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // 1.5 pixels allows for antialiased edges and the rounding of the pen position.
    EXPECT_NEAR(rightmost_ink(c.text), float(o_alone) + c.pen_of_o, 1.5f);
  }
}

TEST(font, reads_metrics_of_the_system_font) {
  const auto real = engine::system_font_files();
  const auto usable = std::filesystem::exists(real[0]) ? real[0] : real[1];
  auto bytes = engine_test::read_bytes(usable);
  auto face = engine::font::parse(bytes);
  ASSERT_TRUE(face) << face.error();
  EXPECT_GT(face->ascender(), 0);
  EXPECT_LT(face->descender(), 0);
  const auto v = face->glyph_index(U'V');
  const auto space = face->glyph_index(U' ');
  EXPECT_NE(v, 0);
  // A code point the font has no glyph for maps to glyph 0.
  EXPECT_EQ(face->glyph_index(U'\U0010FFFD'), 0);
  EXPECT_GT(face->advance_width(space), 0);
  // A space has an advance width but no outline, so outline returns an empty result.
  EXPECT_FALSE(face->outline(space)) << "a space has no outline";
  auto outline = face->outline(v);
  ASSERT_TRUE(outline);
  EXPECT_LT(outline->x_min, outline->x_max);
  EXPECT_FALSE(outline->segments.empty());
  // Four bytes do not parse as a font.
  EXPECT_FALSE(engine::font::parse({1, 2, 3, 4}));
}

}  // namespace
