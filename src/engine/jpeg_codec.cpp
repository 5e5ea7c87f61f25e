// JPEG through libjpeg-turbo. libjpeg reports errors through error_exit, which longjmps back into
// the one function that set it; those functions hold plain data only.
#include <algorithm>
#include <array>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/band_pool.hpp"
#include "engine/image_codec.hpp"

namespace engine {
namespace detail {
namespace {

// From about a megapixel on, the image is encoded in bands of whole MCU rows on the band pool and
// the bands are joined at restart markers into one baseline file.
constexpr std::uint64_t JPEG_BAND_MIN_PIXELS = std::uint64_t{1} << 20;
constexpr std::uint32_t JPEG_BAND_MIN_ROWS = 128;
constexpr std::uint32_t JPEG_MCU_SIZE = 16;  // 4:2:0

// Huffman tables as JPEG stores them: code counts per length 1-16, then the symbols in code order.
struct huffman_table {
  std::array<UINT8, 17> bits{};
  std::array<UINT8, 256> values{};
};
// DC and AC tables for luma (0) and chroma (1).
struct huffman_tables {
  std::array<huffman_table, 2> dc, ac;
};

// One band's work: its rows, and either the tables to use or where to leave the band's own.
struct jpeg_band {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  const huffman_tables* shared = nullptr;  // null: fit tables to the band and keep them in `fitted`
  huffman_tables fitted;
  unsigned restart_interval = 0;
  std::vector<std::uint8_t> output;  // the band as a JPEG file of its own
  std::string error;
};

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

void copy_table(const JHUFF_TBL& from, huffman_table& to) {
  std::copy(std::begin(from.bits), std::end(from.bits), to.bits.begin());
  std::copy(std::begin(from.huffval), std::end(from.huffval), to.values.begin());
}

void copy_table(const huffman_table& from, JHUFF_TBL& to) {
  std::copy(from.bits.begin(), from.bits.end(), std::begin(to.bits));
  std::copy(from.values.begin(), from.values.end(), std::begin(to.huffval));
  to.sent_table = FALSE;
}

// Rows [band.first_row, + band.rows) as one JPEG in memory. Without shared tables libjpeg fits its
// own to the rows (a second pass over a buffer of all coefficients) and they are kept.
bool jpeg_write_all(jpeg_write_session& s, const image_buffer& rgba, jpeg_band& band) {
  init_errors(s.error);
  s.info.err = &s.error.manager;
  if (setjmp(s.error.jump)) return false;
  jpeg_create_compress(&s.info);
  s.created = true;
  jpeg_mem_dest(&s.info, &s.output, &s.output_size);
  s.info.image_width = rgba.width;
  s.info.image_height = band.rows;
  // The extended RGBA input reads the colour channels and ignores alpha: nothing is blended in.
  s.info.input_components = 4;
  s.info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&s.info);
  jpeg_set_quality(&s.info, JPEG_QUALITY, TRUE);
  // Huffman tables fitted to the image: about a tenth smaller for little time.
  s.info.optimize_coding = band.shared == nullptr;
  if (band.shared != nullptr) {
    for (int t = 0; t < 2; ++t) {
      copy_table(band.shared->dc[t], *s.info.dc_huff_tbl_ptrs[t]);
      copy_table(band.shared->ac[t], *s.info.ac_huff_tbl_ptrs[t]);
    }
  }
  s.info.restart_interval = band.restart_interval;
  jpeg_start_compress(&s.info, TRUE);
  const std::size_t row_bytes = std::size_t{rgba.width} * 4;
  const JSAMPROW first = const_cast<JSAMPROW>(rgba.pixels.data()) + std::size_t{band.first_row} * row_bytes;
  while (s.info.next_scanline < s.info.image_height) {
    JSAMPROW row = first + std::size_t{s.info.next_scanline} * row_bytes;
    jpeg_write_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_compress(&s.info);
  if (band.shared == nullptr) {
    for (int t = 0; t < 2; ++t) {
      copy_table(*s.info.dc_huff_tbl_ptrs[t], band.fitted.dc[t]);
      copy_table(*s.info.ac_huff_tbl_ptrs[t], band.fitted.ac[t]);
    }
  }
  return true;
}

// An optimal code limited to 16 bits for these symbol counts, built as in the JPEG standard's
// Annex K.2: one extra symbol keeps any code from being all ones, then lengths over 16 are folded.
// No count weighs less than 2^-16 of all, which keeps every length within the 32 the folding takes.
huffman_table optimal_table(const std::array<long, 256>& counts) {
  long total = 0;
  for (long count : counts) total += count;
  const long least = std::max(1L, total >> 16);
  std::array<long, 257> freq{};
  for (int i = 0; i < 256; ++i) freq[i] = counts[i] > 0 ? std::max(counts[i], least) : 0;
  freq[256] = least;
  std::array<int, 257> size{};
  std::array<int, 257> next{};
  next.fill(-1);
  while (true) {
    // The two least frequent trees, the later symbol first among equals.
    int c1 = -1, c2 = -1;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] > 0 && (c1 < 0 || freq[i] <= freq[c1])) c1 = i;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] > 0 && i != c1 && (c2 < 0 || freq[i] <= freq[c2])) c2 = i;
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    for (++size[c1]; next[c1] >= 0; ++size[c1]) c1 = next[c1];
    next[c1] = c2;
    for (++size[c2]; next[c2] >= 0; ++size[c2]) c2 = next[c2];
  }
  std::array<int, 33> lengths{};
  for (int i = 0; i <= 256; ++i)
    if (size[i] > 0) ++lengths[std::min(size[i], 32)];
  for (int i = 32; i > 16; --i)
    while (lengths[i] > 0) {
      int j = i - 2;
      while (lengths[j] == 0) --j;
      lengths[i] -= 2;
      ++lengths[i - 1];
      lengths[j + 1] += 2;
      --lengths[j];
    }
  int longest = 16;
  while (lengths[longest] == 0) --longest;
  --lengths[longest];  // the extra symbol's code
  huffman_table table;
  for (int l = 1; l <= 16; ++l) table.bits[l] = static_cast<UINT8>(lengths[l]);
  std::size_t k = 0;
  for (int l = 1; l <= 32; ++l)
    for (int symbol = 0; symbol < 256; ++symbol)
      if (size[symbol] == l) table.values[k++] = static_cast<UINT8>(symbol);
  return table;
}

// Symbol counts estimated from one band's fitted code: a code of length l stands for about 2^-l of
// the band's symbols, and a band weighs by its rows.
void add_counts(const huffman_table& table, std::uint32_t rows, std::array<long, 256>& counts) {
  std::size_t k = 0;
  for (int l = 1; l <= 16; ++l)
    for (int n = 0; n < table.bits[l]; ++n) counts[table.values[k++]] += long{rows} << (16 - l);
}

huffman_tables merged_tables(const std::vector<jpeg_band>& bands) {
  huffman_tables merged;
  for (int t = 0; t < 2; ++t) {
    std::array<long, 256> dc{}, ac{};
    for (const jpeg_band& band : bands) {
      add_counts(band.fitted.dc[t], band.rows, dc);
      add_counts(band.fitted.ac[t], band.rows, ac);
    }
    merged.dc[t] = optimal_table(dc);
    merged.ac[t] = optimal_table(ac);
  }
  return merged;
}

// The offset of the first marker `code` among the segments before the scan, or the size.
std::size_t find_marker(const std::vector<std::uint8_t>& jpeg, std::uint8_t code) {
  for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xff;) {
    if (jpeg[at + 1] == code) return at;
    if (jpeg[at + 1] == 0xda) break;
    at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
  }
  return jpeg.size();
}

// Where the entropy-coded data starts: just after the SOS segment.
std::size_t scan_start(const std::vector<std::uint8_t>& jpeg) {
  const std::size_t sos = find_marker(jpeg, 0xda);
  if (sos + 4 > jpeg.size()) return jpeg.size();
  return sos + 2 + (std::size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
}

// One band through libjpeg; its file or its error text is left in the band.
void encode_jpeg_band(const image_buffer& rgba, jpeg_band& band) {
  jpeg_write_session s;
  const bool ok = jpeg_write_all(s, rgba, band);
  band.error = ok ? std::string() : std::string("JPEG encoding failed: ") + s.error.message;
  if (s.created) jpeg_destroy_compress(&s.info);
  try {
    if (ok) band.output.assign(s.output, s.output + s.output_size);
  } catch (const std::bad_alloc&) {
    band.error = "JPEG encoding failed: out of memory";
  }
  std::free(s.output);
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

result<std::vector<std::uint8_t>> encode_jpeg_in_bands(const image_buffer& rgba, std::uint32_t band_rows) {
  // Whole MCU rows per band, and one band per restart interval, which holds at most 65535 MCUs.
  const std::uint32_t mcus_per_row = (rgba.width + JPEG_MCU_SIZE - 1) / JPEG_MCU_SIZE;
  const std::uint32_t most_mcu_rows = std::max<std::uint32_t>(1, 65535 / std::max<std::uint32_t>(mcus_per_row, 1));
  const auto mcu_rows = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>((std::uint64_t{band_rows} + JPEG_MCU_SIZE - 1) / JPEG_MCU_SIZE, 1, most_mcu_rows));
  band_rows = mcu_rows * JPEG_MCU_SIZE;
  const auto count = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, (std::uint64_t{rgba.height} + band_rows - 1) / band_rows));
  std::vector<jpeg_band> bands;
  try {
    bands.resize(count);
  } catch (const std::bad_alloc&) {
    return fail("JPEG encoding failed: out of memory");
  }
  for (std::uint32_t b = 0; b < count; ++b) {
    bands[b].first_row = b * band_rows;
    bands[b].rows = count == 1 ? rgba.height : std::min(band_rows, rgba.height - b * band_rows);
  }
  auto encode_all = [&]() -> result<> {
    run_bands(count, [&](std::size_t b) { encode_jpeg_band(rgba, bands[b]); });
    for (const jpeg_band& band : bands)
      if (!band.error.empty()) return fail(band.error);
    return {};
  };
  // First pass: each band with its own fitted tables. One band is then the whole file.
  if (auto done = encode_all(); !done) return fail(done.error());
  if (count == 1) return std::move(bands[0].output);

  // Second pass: every band with the same tables, fitted to the counts of all bands.
  const huffman_tables shared = merged_tables(bands);
  for (jpeg_band& band : bands) {
    band.shared = &shared;
    band.restart_interval = mcu_rows * mcus_per_row;
  }
  if (auto done = encode_all(); !done) return fail(done.error());

  // The first band's headers with the whole height, then each band's data behind the restart marker
  // that ends the interval before it, then the end of the image.
  std::vector<std::uint8_t> bytes;
  const std::vector<std::uint8_t>& first = bands[0].output;
  const std::size_t headers = scan_start(first);
  const std::size_t frame = find_marker(first, 0xc0);
  if (headers >= first.size() || frame + 9 > headers) return fail("JPEG encoding failed: no frame header");
  try {
    std::size_t total = 0;
    for (const jpeg_band& band : bands) total += band.output.size();
    bytes.reserve(total);
    bytes.insert(bytes.end(), first.begin(), first.begin() + static_cast<std::ptrdiff_t>(headers));
    bytes[frame + 5] = static_cast<std::uint8_t>(rgba.height >> 8);
    bytes[frame + 6] = static_cast<std::uint8_t>(rgba.height & 0xff);
    for (std::uint32_t b = 0; b < count; ++b) {
      const std::vector<std::uint8_t>& data = bands[b].output;
      const std::size_t start = scan_start(data);
      if (start + 2 > data.size()) return fail("JPEG encoding failed: no scan");
      if (b > 0) bytes.insert(bytes.end(), {0xff, static_cast<std::uint8_t>(0xd0 + (b - 1) % 8)});
      // Without the band's own end-of-image marker.
      bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(start), data.end() - 2);
    }
    bytes.insert(bytes.end(), {0xff, 0xd9});
  } catch (const std::bad_alloc&) {
    return fail("JPEG encoding failed: out of memory");
  }
  return bytes;
}

result<std::vector<std::uint8_t>> encode_jpeg(const image_buffer& rgba) {
  const bool split = std::uint64_t{rgba.width} * rgba.height >= JPEG_BAND_MIN_PIXELS &&
                     rgba.width <= JPEG_MAX_DIMENSION && rgba.height <= JPEG_MAX_DIMENSION;
  return encode_jpeg_in_bands(rgba, split ? rows_per_band(rgba.height, JPEG_BAND_MIN_ROWS) : rgba.height);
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
