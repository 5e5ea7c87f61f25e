/*
 * Reads an image's width and height from its header without decoding pixels. The file is opened,
 * the format is taken from its extension, and that codec's header reader runs on a stdio stream
 * buffered in HEADER_READ_SIZE pieces. The size is then checked against the decode memory cap, so
 * a picture too large to decode is refused up front.
 */
#include "engine/image_header.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "engine/image_codec.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"

namespace engine {
namespace detail {
namespace {

// Lets unique_ptr close the stream on every return path.
struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace
}  // namespace detail

result<image_size> read_image_header(const std::filesystem::path& path) {
  // The file is opened before its extension is looked at, so a missing file reports the OS error.
  if (platform::has_nul(path.native())) return fail(platform::os_error_text(ENOENT));
  std::unique_ptr<std::FILE, detail::file_closer> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return fail(platform::os_error_text(errno));
  auto format = format_for_path(path);
  if (!format) return fail(format.error());
  // setvbuf has to come before the first read on the stream.
  std::setvbuf(file.get(), nullptr, _IOFBF, detail::HEADER_READ_SIZE);
  // The empty failure only gives the variable a value before the switch; every enum value replaces
  // it.
  result<detail::header_info> header = fail("");
  switch (*format) {
    case image_format::png: header = detail::png_header(file.get()); break;
    case image_format::jpeg: header = detail::jpeg_header(file.get()); break;
    case image_format::webp: header = detail::webp_header(file.get()); break;
  }
  if (!header) return fail(header.error());
  if (!fits_memory_limit(header->width, header->height, header->decoded_bytes_per_pixel))
    return fail(std::string(MEMORY_LIMIT_TEXT));
  return image_size{header->width, header->height};
}

}  // namespace engine
