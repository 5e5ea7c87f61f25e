// The font reader and the watermark drawing on mutated font bytes (seed: the Liberation font).
// Parsed fonts are laid out and drawn into a small canvas directly, and every input also goes
// through add_watermark with the bytes as its only font file. Nothing may crash or write outside
// the canvas; an unusable font gives exactly "Failed to load system font".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/font.hpp"
#include "engine/watermark.hpp"
#include "fuzz_check.hpp"

namespace {

engine::image_buffer canvas(std::uint32_t width, std::uint32_t height) {
  engine::image_buffer image;
  image.width = width;
  image.height = height;
  image.layout = engine::pixel_layout::rgba8;
  image.pixels.assign(std::size_t{width} * height * 4, 0);
  return image;
}

const std::filesystem::path& font_file() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vz-fuzz-font-" + std::to_string(::getpid()) + ".ttf");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);

  auto parsed = engine::font::parse(bytes);
  if (parsed) {
    auto image = canvas(380, 40);
    engine::draw_watermark_text(image, engine::WATERMARK_COLOUR, 12, 5, engine::WATERMARK_SCALE,
                                engine::WATERMARK_SCALE, *parsed, engine::WATERMARK_TEXT);
    fuzz::check(image.pixels.size() == std::size_t{380} * 40 * 4, "the canvas changed size");
    // Characters outside the font and odd code points.
    engine::draw_watermark_text(image, engine::WATERMARK_COLOUR, -3, 30, 20.0f, 20.0f, *parsed,
                                "\xE6\x97\xA5 \xF0\x9F\x98\x80 A");
  }

  // Through the watermark with the bytes as the font file.
  if (std::FILE* out = std::fopen(font_file().c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  auto marked = engine::add_watermark(canvas(400, 50), {font_file()});
  std::error_code ignored;
  std::filesystem::remove(font_file(), ignored);  // the fuzzer ends without running exit handlers
  if (marked) {
    fuzz::check(marked->width == 400 && marked->height == 50 && marked->pixels.size() == std::size_t{400} * 50 * 4,
                "the watermark changed the image size");
  } else {
    fuzz::check(marked.error() == engine::FONT_LOAD_FAILURE, "unexpected watermark failure", marked.error());
  }
  return 0;
}
