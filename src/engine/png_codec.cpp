// PNG through libpng. Every libpng call sits in a function whose locals are plain data, because
// libpng reports errors by longjmp; buffers are allocated between those calls.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "engine/image_codec.hpp"

namespace engine {
namespace detail {
namespace {

// Chosen for speed at a fair size (see bench/engine/README.md).
constexpr int PNG_COMPRESSION_LEVEL = 5;
constexpr int PNG_FILTERS = PNG_FILTER_PAETH;

struct png_error_state {
  char message[256] = "";
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<png_error_state*>(png_get_error_ptr(png));
  if (state != nullptr) {
    std::strncpy(state->message, message != nullptr ? message : "unknown error", sizeof state->message - 1);
    state->message[sizeof state->message - 1] = '\0';
  }
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct memory_source {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<memory_source*>(png_get_io_ptr(png));
  if (source->size - source->offset < length) png_error(png, "unexpected end of file");
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

void read_from_file(png_structp png, png_bytep out, png_size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fread(out, 1, length, file) != length) png_error(png, "unexpected end of file");
}

// Decoded bytes per pixel of the file's own layout, before any expansion to RGBA.
std::uint32_t png_layout_bytes(png_structp png, png_infop info) {
  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const std::uint32_t sample = depth == 16 ? 2 : 1;
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return transparency ? 2 * sample : sample;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2 * sample;
    case PNG_COLOR_TYPE_PALETTE: return transparency ? 4 : 3;
    case PNG_COLOR_TYPE_RGB: return transparency ? 4 * sample : 3 * sample;
    default: return 4 * sample;
  }
}

struct png_read_session {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_error_state error;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t layout_bytes = 0;
};

// Reads up to the pixels and sets the transformations that give 8-bit RGBA.
bool png_read_start(png_read_session& s, void* io, png_rw_ptr reader, bool transform) {
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.error, on_png_error, on_png_warning);
  if (s.png == nullptr) {
    std::strcpy(s.error.message, "out of memory");
    return false;
  }
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) {
    std::strcpy(s.error.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(s.png))) return false;
  // Image size is bounded by the memory cap alone.
  png_set_user_limits(s.png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(s.png, io, reader);
  png_read_info(s.png, s.info);
  s.width = png_get_image_width(s.png, s.info);
  s.height = png_get_image_height(s.png, s.info);
  s.layout_bytes = png_layout_bytes(s.png, s.info);
  if (transform) {
    png_set_expand(s.png);
    png_set_strip_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_filler(s.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
  }
  return true;
}

bool png_read_pixels(png_read_session& s, png_bytepp rows) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_image(s.png, rows);
  png_read_end(s.png, nullptr);
  return true;
}

void png_read_finish(png_read_session& s) {
  if (s.png != nullptr) png_destroy_read_struct(&s.png, s.info != nullptr ? &s.info : nullptr, nullptr);
}

std::string png_failure(const png_read_session& s) { return std::string("PNG decoding failed: ") + s.error.message; }

struct memory_sink {
  std::vector<std::uint8_t>* bytes = nullptr;
  bool out_of_memory = false;
};

void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<memory_sink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  if (sink->out_of_memory) png_error(png, "out of memory");
}

void flush_memory(png_structp) {}

bool png_write_all(memory_sink& sink, png_error_state& error, const image_buffer& rgba, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::strcpy(error.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::strcpy(error.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_write_fn(png, &sink, write_to_memory, flush_memory);
  png_set_compression_level(png, PNG_COMPRESSION_LEVEL);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTERS);
  png_set_IHDR(png, info, rgba.width, rgba.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

result<image_buffer> decode_png(const std::vector<std::uint8_t>& bytes) {
  memory_source source{bytes.data(), bytes.size(), 0};
  png_read_session s;
  if (!png_read_start(s, &source, read_from_memory, true)) {
    auto message = png_failure(s);
    png_read_finish(s);
    return fail(message);
  }
  if (!fits_memory_limit(s.width, s.height, s.layout_bytes)) {
    png_read_finish(s);
    return fail(std::string(MEMORY_LIMIT_TEXT));
  }
  auto allocated = allocate_rgba8(s.width, s.height);
  std::vector<png_bytep> rows;
  try {
    if (allocated) rows.resize(s.height);
  } catch (const std::bad_alloc&) {
    allocated.reset();
  }
  if (!allocated) {
    png_read_finish(s);
    return fail(std::string(MEMORY_LIMIT_TEXT));
  }
  image_buffer image = std::move(*allocated);
  for (std::uint32_t y = 0; y < s.height; ++y) rows[y] = image.pixels.data() + std::size_t{y} * s.width * 4;
  const bool ok = png_read_pixels(s, rows.data());
  auto message = png_failure(s);
  png_read_finish(s);
  if (!ok) return fail(message);
  return image;
}

result<std::vector<std::uint8_t>> encode_png(const image_buffer& rgba) {
  std::vector<std::uint8_t> bytes;
  std::vector<png_bytep> rows;
  try {
    bytes.reserve(rgba.pixels.size() / 2 + 1024);
    rows.resize(rgba.height);
  } catch (const std::bad_alloc&) {
    return fail("PNG encoding failed: out of memory");
  }
  for (std::uint32_t y = 0; y < rgba.height; ++y)
    rows[y] = const_cast<png_bytep>(rgba.pixels.data()) + std::size_t{y} * rgba.width * 4;
  memory_sink sink{&bytes, false};
  png_error_state error;
  if (!png_write_all(sink, error, rgba, rows.data())) return fail(std::string("PNG encoding failed: ") + error.message);
  return bytes;
}

result<header_info> png_header(std::FILE* file) {
  png_read_session s;
  const bool ok = png_read_start(s, file, read_from_file, false);
  auto message = png_failure(s);
  header_info info{s.width, s.height, s.layout_bytes};
  png_read_finish(s);
  if (!ok) return fail(message);
  return info;
}

}  // namespace detail
}  // namespace engine
