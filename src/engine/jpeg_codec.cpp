// JPEG through libjpeg-turbo. libjpeg reports errors through error_exit, which longjmps back into
// the one function that set it; those functions hold plain data only.
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/image_codec.hpp"

namespace engine {
namespace detail {
namespace {

struct jpeg_error_state {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX]{};
};

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  auto* state = reinterpret_cast<jpeg_error_state*>(info->err);
  state->manager.format_message(info, state->message);
  std::longjmp(state->jump, 1);
}

// A file that ends early is an error here, not a grey-filled picture.
void on_jpeg_message(j_common_ptr info, int level) {
  auto* state = reinterpret_cast<jpeg_error_state*>(info->err);
  if (level < 0 && state->manager.msg_code == JWRN_JPEG_EOF) {
    std::strcpy(state->message, "unexpected end of file");
    std::longjmp(state->jump, 1);
  }
}

void init_errors(jpeg_error_state& state) {
  jpeg_std_error(&state.manager);
  state.manager.error_exit = on_jpeg_error;
  state.manager.emit_message = on_jpeg_message;
  state.message[0] = '\0';
}

// A source that reads a FILE in 8 KiB pieces, so a header read touches only the start of the file.
struct file_source {
  jpeg_source_mgr manager{};
  std::FILE* file = nullptr;
  JOCTET buffer[HEADER_READ_SIZE]{};
};

void source_init(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr info) {
  auto* source = reinterpret_cast<file_source*>(info->src);
  const std::size_t n = std::fread(source->buffer, 1, sizeof source->buffer, source->file);
  if (n == 0) {
    auto* state = reinterpret_cast<jpeg_error_state*>(info->err);
    std::strcpy(state->message, "unexpected end of file");
    std::longjmp(state->jump, 1);
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = n;
  return TRUE;
}

void source_skip(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<file_source*>(info->src);
  while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
    count -= static_cast<long>(source->manager.bytes_in_buffer);
    source_fill(info);
  }
  if (count > 0) {
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

void source_term(j_decompress_ptr) {}

std::uint32_t jpeg_layout_bytes(const jpeg_decompress_struct& info) {
  return info.num_components > 0 ? static_cast<std::uint32_t>(info.num_components) : 1;
}

struct jpeg_read_session {
  jpeg_decompress_struct info{};
  jpeg_error_state error;
  bool created = false;
  bool cmyk = false;
};

bool jpeg_read_start(jpeg_read_session& s, const std::uint8_t* data, std::size_t size) {
  init_errors(s.error);
  s.info.err = &s.error.manager;
  if (setjmp(s.error.jump)) return false;
  jpeg_create_decompress(&s.info);
  s.created = true;
  jpeg_mem_src(&s.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s.info, TRUE);
  s.cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  s.info.out_color_space = s.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  // Output size without starting: the memory check comes before any pixel buffer.
  jpeg_calc_output_dimensions(&s.info);
  return true;
}

bool jpeg_read_rows(jpeg_read_session& s, std::uint8_t* pixels, std::size_t row_bytes) {
  if (setjmp(s.error.jump)) return false;
  jpeg_start_decompress(&s.info);
  while (s.info.output_scanline < s.info.output_height) {
    JSAMPROW row = pixels + std::size_t{s.info.output_scanline} * row_bytes;
    jpeg_read_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_decompress(&s.info);
  return true;
}

void jpeg_read_finish(jpeg_read_session& s) {
  if (s.created) jpeg_destroy_decompress(&s.info);
  s.created = false;
}

bool jpeg_header_read(jpeg_read_session& s, file_source& source, std::FILE* file) {
  init_errors(s.error);
  s.info.err = &s.error.manager;
  if (setjmp(s.error.jump)) return false;
  jpeg_create_decompress(&s.info);
  s.created = true;
  source.file = file;
  source.manager.init_source = source_init;
  source.manager.fill_input_buffer = source_fill;
  source.manager.skip_input_data = source_skip;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = source_term;
  source.manager.next_input_byte = nullptr;
  source.manager.bytes_in_buffer = 0;
  s.info.src = &source.manager;
  jpeg_read_header(&s.info, TRUE);
  return true;
}

struct jpeg_write_session {
  jpeg_compress_struct info{};
  jpeg_error_state error;
  unsigned char* output = nullptr;
  unsigned long output_size = 0;
  bool created = false;
};

bool jpeg_write_all(jpeg_write_session& s, const image_buffer& rgba) {
  init_errors(s.error);
  s.info.err = &s.error.manager;
  if (setjmp(s.error.jump)) return false;
  jpeg_create_compress(&s.info);
  s.created = true;
  jpeg_mem_dest(&s.info, &s.output, &s.output_size);
  s.info.image_width = rgba.width;
  s.info.image_height = rgba.height;
  // The extended RGBA input reads the colour channels and ignores alpha: nothing is blended in.
  s.info.input_components = 4;
  s.info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&s.info);
  jpeg_set_quality(&s.info, JPEG_QUALITY, TRUE);
  // Huffman tables fitted to the image: about a tenth smaller for little time.
  s.info.optimize_coding = TRUE;
  jpeg_start_compress(&s.info, TRUE);
  const std::size_t row_bytes = std::size_t{rgba.width} * 4;
  while (s.info.next_scanline < s.info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgba.pixels.data()) + std::size_t{s.info.next_scanline} * row_bytes;
    jpeg_write_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_compress(&s.info);
  return true;
}

// Adobe CMYK JPEGs store inverted ink values.
void cmyk_to_rgba(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = pixels + i * 4;
    const unsigned k = p[3];
    p[0] = static_cast<std::uint8_t>(p[0] * k / 255);
    p[1] = static_cast<std::uint8_t>(p[1] * k / 255);
    p[2] = static_cast<std::uint8_t>(p[2] * k / 255);
    p[3] = 255;
  }
}

}  // namespace

result<image_buffer> decode_jpeg(const std::vector<std::uint8_t>& bytes) {
  jpeg_read_session s;
  if (!jpeg_read_start(s, bytes.data(), bytes.size())) {
    std::string message = std::string("JPEG decoding failed: ") + s.error.message;
    jpeg_read_finish(s);
    return fail(message);
  }
  const std::uint32_t width = s.info.output_width;
  const std::uint32_t height = s.info.output_height;
  if (!fits_memory_limit(width, height, jpeg_layout_bytes(s.info))) {
    jpeg_read_finish(s);
    return fail(std::string(MEMORY_LIMIT_TEXT));
  }
  auto allocated = allocate_rgba8(width, height);
  if (!allocated) {
    jpeg_read_finish(s);
    return fail(std::string(MEMORY_LIMIT_TEXT));
  }
  image_buffer image = std::move(*allocated);
  const bool ok = jpeg_read_rows(s, image.pixels.data(), std::size_t{width} * 4);
  std::string message = std::string("JPEG decoding failed: ") + s.error.message;
  const bool cmyk = s.cmyk;
  jpeg_read_finish(s);
  if (!ok) return fail(message);
  if (cmyk) cmyk_to_rgba(image.pixels.data(), std::size_t{width} * height);
  return image;
}

result<std::vector<std::uint8_t>> encode_jpeg(const image_buffer& rgba) {
  jpeg_write_session s;
  const bool ok = jpeg_write_all(s, rgba);
  std::string message = std::string("JPEG encoding failed: ") + s.error.message;
  if (s.created) jpeg_destroy_compress(&s.info);
  std::vector<std::uint8_t> bytes;
  if (ok) {
    try {
      bytes.assign(s.output, s.output + s.output_size);
    } catch (const std::bad_alloc&) {
      std::free(s.output);
      return fail("JPEG encoding failed: out of memory");
    }
  }
  std::free(s.output);
  if (!ok) return fail(message);
  return bytes;
}

result<header_info> jpeg_header(std::FILE* file) {
  jpeg_read_session s;
  auto source = std::make_unique<file_source>();
  const bool ok = jpeg_header_read(s, *source, file);
  std::string message = std::string("JPEG decoding failed: ") + s.error.message;
  header_info info{s.info.image_width, s.info.image_height, ok ? jpeg_layout_bytes(s.info) : 0};
  jpeg_read_finish(s);
  if (!ok) return fail(message);
  return info;
}

}  // namespace detail
}  // namespace engine
