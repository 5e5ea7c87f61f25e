// PNG through libpng. Every libpng call sits in a function whose locals are plain data, because
// libpng reports errors by longjmp; buffers are allocated between those calls.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/band_pool.hpp"
#include "engine/image_codec.hpp"

namespace engine {
namespace detail {
namespace {

// Chosen for speed at a fair size (see bench/engine/README.md): zlib's level in libpng's path,
// libdeflate's in the bands.
constexpr int PNG_COMPRESSION_LEVEL = 5;
constexpr int PNG_FILTERS = PNG_FILTER_UP | PNG_FILTER_PAETH;

// From about a megapixel on, rows are filtered and deflated in bands on the band pool.
constexpr std::uint64_t PNG_BAND_MIN_PIXELS = std::uint64_t{1} << 20;
constexpr std::uint32_t PNG_BAND_MIN_ROWS = 256;
constexpr std::size_t PNG_IDAT_SIZE = std::size_t{1} << 18;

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
  // The chunk CRCs already cover every compressed byte; the Adler-32 pass over the decoded rows
  // was 8 % of the decode.
  png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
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

struct stream_piece {
  const std::uint8_t* data;
  std::size_t size;
};

// What goes between IHDR and IEND: rows for libpng to filter and deflate, or a zlib stream made
// elsewhere, in pieces, to be cut into IDAT chunks.
struct png_payload {
  png_bytepp rows = nullptr;
  const stream_piece* pieces = nullptr;
  std::size_t stream_size = 0;
};

void write_idat_chunks(png_structp png, const png_payload& payload) {
  std::size_t piece = 0, offset = 0;
  for (std::size_t left = payload.stream_size; left > 0;) {
    const std::size_t chunk = std::min(left, PNG_IDAT_SIZE);
    png_write_chunk_start(png, reinterpret_cast<png_const_bytep>("IDAT"), static_cast<png_uint_32>(chunk));
    for (std::size_t need = chunk; need > 0;) {
      const stream_piece& from = payload.pieces[piece];
      const std::size_t take = std::min(need, from.size - offset);
      png_write_chunk_data(png, from.data + offset, take);
      need -= take;
      offset += take;
      if (offset == from.size) ++piece, offset = 0;
    }
    png_write_chunk_end(png);
    left -= chunk;
  }
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
}

bool png_write_all(memory_sink& sink, png_error_state& error, const image_buffer& rgba, const png_payload& payload) {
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
  if (payload.rows != nullptr) {
    png_write_image(png, payload.rows);
    png_write_end(png, nullptr);
  } else {
    write_idat_chunks(png, payload);
  }
  png_destroy_write_struct(&png, &info);
  return true;
}

std::uint8_t paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

std::uint64_t filtered_cost(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(bytes[i])));
  return sum;
}

// Up and Paeth of one 8-bit RGBA row, each behind its filter-type byte; answers the one whose bytes
// sum smallest as signed values (libpng's heuristic). `above` is zeros for the first row.
const std::uint8_t* filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::uint8_t* up,
                               std::uint8_t* paeth) {
  constexpr std::size_t bpp = 4;
  up[0] = 2;
  paeth[0] = 4;
  for (std::size_t i = 0; i < n; ++i) up[i + 1] = static_cast<std::uint8_t>(row[i] - above[i]);
  std::memcpy(paeth + 1, up + 1, std::min(n, bpp));
  for (std::size_t i = bpp; i < n; ++i)
    paeth[i + 1] = static_cast<std::uint8_t>(row[i] - paeth_predictor(row[i - bpp], above[i], above[i - bpp]));
  return filtered_cost(up + 1, n) < filtered_cost(paeth + 1, n) ? up : paeth;
}

// One band's part of the zlib stream: raw deflate of its filtered rows, and their Adler-32.
struct png_band {
  std::uint32_t first_row = 0;
  std::uint32_t end_row = 0;
  pixel_bytes deflated;
  std::uint32_t adler = 1;
  std::size_t filtered_size = 0;
  const char* error = nullptr;
};

// Makes a complete raw deflate stream end as a full flush would: the last block loses its final
// flag and an empty stored block brings the stream to a byte boundary. zlib walks the blocks to
// find where the last one starts.
bool end_without_final_block(pixel_bytes& stream) {
  z_stream z{};
  if (stream.size() > 0xffffffffu || inflateInit2(&z, -15) != Z_OK) return false;
  std::vector<std::uint8_t> scratch(std::size_t{1} << 16);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  std::uint64_t block_start = 0;
  bool ended = false;
  unsigned unused = 0;
  while (!ended) {
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    const int status = inflate(&z, Z_BLOCK);
    if (status != Z_OK) break;
    if ((z.data_type & 128) == 0) continue;  // inside a block
    // At a block boundary; bits read so far are where the next block's header starts.
    unused = static_cast<unsigned>(z.data_type & 7);
    ended = (z.data_type & 64) != 0;
    if (!ended) block_start = std::uint64_t{z.total_in} * 8 - unused;
  }
  inflateEnd(&z);
  // The last block must end in the last byte.
  if (!ended || z.avail_in != 0) return false;
  stream[block_start / 8] &= static_cast<std::uint8_t>(~(1u << (block_start % 8)));
  // The stored block's three header bits are zeros: in the last byte's unused bits if they fit.
  stream.back() &= static_cast<std::uint8_t>((1u << (8 - unused)) - 1);
  if (unused < 3) stream.push_back(0);
  stream.insert(stream.end(), {0x00, 0x00, 0xff, 0xff});
  return true;
}

// Filters rows [first_row, end_row) into one buffer (the first row may use the row above) and
// deflates it whole with libdeflate; every band but the last then ends as on a full flush, so the
// next starts byte-aligned with a window of its own.
void deflate_band(const image_buffer& rgba, png_band& band, bool last) {
  const std::size_t stride = std::size_t{rgba.width} * 4;
  libdeflate_compressor* compressor = nullptr;
  try {
    pixel_bytes filtered;
    filtered.resize((stride + 1) * (band.end_row - band.first_row));
    std::vector<std::uint8_t> zero_row(stride, 0), up(stride + 1), paeth(stride + 1);
    std::uint8_t* out = filtered.data();
    for (std::uint32_t y = band.first_row; y < band.end_row; ++y, out += stride + 1) {
      const std::uint8_t* row = rgba.pixels.data() + std::size_t{y} * stride;
      std::memcpy(out, filter_row(row, y == 0 ? zero_row.data() : row - stride, stride, up.data(), paeth.data()),
                  stride + 1);
    }
    band.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    band.filtered_size = filtered.size();
    compressor = libdeflate_alloc_compressor(PNG_COMPRESSION_LEVEL);
    if (compressor == nullptr) throw std::bad_alloc();
    band.deflated.resize(libdeflate_deflate_compress_bound(compressor, filtered.size()));
    const std::size_t size = libdeflate_deflate_compress(compressor, filtered.data(), filtered.size(),
                                                         band.deflated.data(), band.deflated.size());
    band.deflated.resize(size);
    if (size == 0 || (!last && !end_without_final_block(band.deflated))) band.error = "deflate failed";
  } catch (const std::bad_alloc&) {
    band.error = "out of memory";
  }
  libdeflate_free_compressor(compressor);
}

// The zlib stream's two header bytes for a 32 KiB window at `level`, as zlib itself writes them.
std::array<std::uint8_t, 2> zlib_header(int level) {
  const unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (level_flags << 6);
  header += 31 - header % 31;
  return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header & 0xff)};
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

result<std::vector<std::uint8_t>> encode_png_in_bands(const image_buffer& rgba, std::uint32_t band_rows) {
  band_rows = std::max<std::uint32_t>(band_rows, 1);
  // In 64 bits: a band height near the 32-bit limit must give one band, not a wrapped count of 0.
  const auto count = static_cast<std::uint32_t>(
      rgba.height == 0 ? 1 : (std::uint64_t{rgba.height} + band_rows - 1) / band_rows);
  std::vector<png_band> bands;
  std::vector<stream_piece> pieces;
  std::vector<std::uint8_t> bytes;
  try {
    bands.resize(count);
    pieces.reserve(std::size_t{count} + 2);
  } catch (const std::bad_alloc&) {
    return fail("PNG encoding failed: out of memory");
  }
  for (std::uint32_t b = 0; b < count; ++b) {
    bands[b].first_row = b * band_rows;
    bands[b].end_row =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(rgba.height, std::uint64_t{b + 1} * band_rows));
  }
  run_bands(count, [&](std::size_t b) { deflate_band(rgba, bands[b], b + 1 == count); });
  const auto header = zlib_header(PNG_COMPRESSION_LEVEL);
  pieces.push_back({header.data(), header.size()});
  std::uint32_t adler = 1;
  std::size_t stream_size = header.size() + 4;
  for (const png_band& band : bands) {
    if (band.error != nullptr) return fail(std::string("PNG encoding failed: ") + band.error);
    adler = static_cast<std::uint32_t>(adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_size)));
    pieces.push_back({band.deflated.data(), band.deflated.size()});
    stream_size += band.deflated.size();
  }
  const std::array<std::uint8_t, 4> trailer = {static_cast<std::uint8_t>(adler >> 24),
                                               static_cast<std::uint8_t>(adler >> 16),
                                               static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  pieces.push_back({trailer.data(), trailer.size()});
  try {
    bytes.reserve(stream_size + (stream_size / PNG_IDAT_SIZE + 1) * 12 + 64);
  } catch (const std::bad_alloc&) {
    return fail("PNG encoding failed: out of memory");
  }
  memory_sink sink{&bytes, false};
  png_error_state error;
  if (!png_write_all(sink, error, rgba, {nullptr, pieces.data(), stream_size}))
    return fail(std::string("PNG encoding failed: ") + error.message);
  return bytes;
}

result<std::vector<std::uint8_t>> encode_png(const image_buffer& rgba) {
  if (std::uint64_t{rgba.width} * rgba.height >= PNG_BAND_MIN_PIXELS)
    return encode_png_in_bands(rgba, rows_per_band(rgba.height, PNG_BAND_MIN_ROWS));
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
  if (!png_write_all(sink, error, rgba, {rows.data(), nullptr, 0}))
    return fail(std::string("PNG encoding failed: ") + error.message);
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
