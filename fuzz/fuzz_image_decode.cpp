// PNG, JPEG and WebP readers on any bytes: the header readers (over an in-memory FILE) and the full
// decoders under the 512 MiB cap. Input: one selector byte (format), then the file's bytes.
// A decode that succeeds must give a consistent RGBA buffer within the cap; a failure a one-line text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/image_codec.hpp"
#include "fuzz_check.hpp"

namespace {

void check_error_text(const std::string& text) {
  fuzz::check(!text.empty(), "empty error text");
  fuzz::check(text.find('\n') == std::string::npos, "error text spans lines", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto format = static_cast<engine::image_format>(data[0] % 3);
  std::vector<std::uint8_t> bytes(data + 1, data + size);

  // Header: the reader sees only what it asks for, through stdio.
  if (std::FILE* file = ::fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb")) {
    result<engine::detail::header_info> header = tl::unexpected(std::string("unset"));
    switch (format) {
      case engine::image_format::png: header = engine::detail::png_header(file); break;
      case engine::image_format::jpeg: header = engine::detail::jpeg_header(file); break;
      case engine::image_format::webp: header = engine::detail::webp_header(file); break;
    }
    std::fclose(file);
    if (!header) check_error_text(header.error());
  }

  auto decoded = engine::decode_image(format, bytes);
  if (!decoded) {
    check_error_text(decoded.error());
    return 0;
  }
  fuzz::check(decoded->layout == engine::pixel_layout::rgba8, "decoder answered another layout");
  fuzz::check(decoded->width > 0 && decoded->height > 0, "decoded an empty image");
  fuzz::check(engine::fits_memory_limit(decoded->width, decoded->height, 4), "decode passed the memory cap");
  fuzz::check(decoded->pixels.size() == std::size_t{decoded->width} * decoded->height * 4,
              "pixel buffer does not match the size");
  return 0;
}
