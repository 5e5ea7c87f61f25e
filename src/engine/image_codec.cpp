/*
 * Reads image files into memory, picks a codec by the extension, converts any pixel layout to
 * 8-bit RGBA and writes encoded bytes back to disk. Decoding runs from format_for_path to
 * read_whole_file to decode_image, which hands the bytes to one detail decoder. Encoding runs from
 * encode_image_file to encode_image, which converts non-RGBA buffers with to_rgba8 and checks the
 * buffer length before picking a detail encoder. fits_memory_limit and allocate_rgba8 are the size
 * check and allocation a decoder uses before filling pixels. Failures come back as result texts,
 * and failed allocations become MEMORY_LIMIT_TEXT.
 */
#include "engine/image_codec.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode.hpp"

namespace engine {
namespace detail {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A-Z are lowered, so other bytes must match exactly; strings of different lengths never
// match.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

template <typename Sample>
void expand_to_rgba8(const image_buffer& in, std::uint8_t* out, int channels) {
  const std::size_t count = std::size_t{in.width} * in.height;
  const auto* samples = reinterpret_cast<const Sample*>(in.pixels.data());
  auto eight = [](Sample v) -> std::uint8_t {
    // A 16-bit sample keeps its high byte, so 0xABCD becomes 0xAB; 8-bit samples pass through
    // unchanged.
    if constexpr (sizeof(Sample) == 2) return static_cast<std::uint8_t>(v >> 8);
    else return static_cast<std::uint8_t>(v);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Sample* p = samples + i * static_cast<std::size_t>(channels);
    std::uint8_t* q = out + i * 4;
    switch (channels) {
      case 1: q[0] = q[1] = q[2] = eight(p[0]), q[3] = 255; break;
      case 2: q[0] = q[1] = q[2] = eight(p[0]), q[3] = eight(p[1]); break;
      case 3: q[0] = eight(p[0]), q[1] = eight(p[1]), q[2] = eight(p[2]), q[3] = 255; break;
      default: q[0] = eight(p[0]), q[1] = eight(p[1]), q[2] = eight(p[2]), q[3] = eight(p[3]); break;
    }
  }
}

}  // namespace

// A failed allocation becomes nullopt instead of letting bad_alloc escape; callers report it as
// the memory-limit text.
std::optional<image_buffer> allocate_rgba8(std::uint32_t width, std::uint32_t height) {
  image_buffer image;
  image.width = width;
  image.height = height;
  image.layout = pixel_layout::rgba8;
  try {
    image.pixels.resize(std::size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return image;
}

result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  // Non-blocking open: a FIFO named like an image must not hang the job.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(platform::os_error_text(errno));
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  // When fstat fails, `info` stays zeroed, so the regular-file test fails too and the folder test
  // below is false.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A device such as /dev/zero would be read until memory runs out.
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    // A directory gets the OS text for EISDIR; pipes, devices and sockets get "not a regular
    // file".
    return fail(folder ? platform::os_error_text(EISDIR) : std::string("not a regular file"));
  }
  // Reserving the reported size gives one allocation for a stable file; a size of 0 skips it, and
  // the loop still collects whatever arrives.
  if (info.st_size > 0) {
    try {
      bytes.reserve(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return fail(std::string(MEMORY_LIMIT_TEXT));
    }
  }
  std::uint8_t buffer[65536];
  // The file may change size after fstat, so the end is where read returns 0, not st_size. EINTR
  // retries the read; any other error closes the descriptor and reports that errno.
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(platform::os_error_text(error));
    }
    try {
      bytes.insert(bytes.end(), buffer, buffer + n);
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return fail(std::string(MEMORY_LIMIT_TEXT));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace detail

// The final return covers only a value outside the enum and treats it like RGBA8.
std::size_t bytes_per_pixel(pixel_layout layout) {
  switch (layout) {
    case pixel_layout::gray8: return 1;
    case pixel_layout::gray_alpha8: return 2;
    case pixel_layout::rgb8: return 3;
    case pixel_layout::rgba8: return 4;
    case pixel_layout::gray16: return 2;
    case pixel_layout::gray_alpha16: return 4;
    case pixel_layout::rgb16: return 6;
    case pixel_layout::rgba16: return 8;
  }
  return 4;
}

// The buffer is taken by value, so an RGBA8 image is handed back without a copy of its pixels
// being converted.
image_buffer to_rgba8(image_buffer image) {
  if (image.layout == pixel_layout::rgba8) return image;
  image_buffer out;
  out.width = image.width;
  out.height = image.height;
  out.layout = pixel_layout::rgba8;
  // A buffer shorter than its size claims gives an opaque black image rather than a read past its end.
  if (image.pixels.size() < std::size_t{image.width} * image.height * bytes_per_pixel(image.layout)) {
    out.pixels.assign(std::size_t{image.width} * image.height * 4, 0);
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return out;
  }
  // For example, a 2x1 rgb16 image has 12 input bytes and gets 8 output bytes, two of them alpha
  // set to 255.
  out.pixels.resize(std::size_t{image.width} * image.height * 4);
  switch (image.layout) {
    case pixel_layout::gray8: detail::expand_to_rgba8<std::uint8_t>(image, out.pixels.data(), 1); break;
    case pixel_layout::gray_alpha8: detail::expand_to_rgba8<std::uint8_t>(image, out.pixels.data(), 2); break;
    case pixel_layout::rgb8: detail::expand_to_rgba8<std::uint8_t>(image, out.pixels.data(), 3); break;
    case pixel_layout::gray16: detail::expand_to_rgba8<std::uint16_t>(image, out.pixels.data(), 1); break;
    case pixel_layout::gray_alpha16: detail::expand_to_rgba8<std::uint16_t>(image, out.pixels.data(), 2); break;
    case pixel_layout::rgb16: detail::expand_to_rgba8<std::uint16_t>(image, out.pixels.data(), 3); break;
    case pixel_layout::rgba16: detail::expand_to_rgba8<std::uint16_t>(image, out.pixels.data(), 4); break;
    // Already returned above; listed so the switch names every layout.
    case pixel_layout::rgba8: break;
  }
  return out;
}

std::optional<image_format> format_from_extension(std::string_view extension) {
  if (detail::equals_ascii_nocase(extension, "png")) return image_format::png;
  if (detail::equals_ascii_nocase(extension, "jpg") || detail::equals_ascii_nocase(extension, "jpeg"))
    return image_format::jpeg;
  if (detail::equals_ascii_nocase(extension, "webp")) return image_format::webp;
  return std::nullopt;
}

// A path without an extension and one with an unknown extension give different texts. The unknown
// one goes through platform::utf8_lossy and platform::quoted_text before it is placed in the
// message.
result<image_format> format_for_path(const std::filesystem::path& path) {
  const auto extension = platform::extension(path);
  if (!extension) return fail("The image format could not be determined");
  if (auto format = format_from_extension(*extension)) return *format;
  return fail("The file extension `." + platform::quoted_text(platform::utf8_lossy(*extension)) +
              "` was not recognized as an image format");
}

bool fits_memory_limit(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  // Each factor is below 2^32, so the two-step product cannot overflow before the comparison.
  const std::uint64_t pixels = width * height;
  // Dividing the cap, not multiplying, keeps the check exact. With 4 bytes per pixel, 134,217,728
  // pixels pass, so 16384 x 8192 fits and 16384 x 8193 does not. A zero bytes_per_pixel skips the
  // division and always fits.
  if (bytes_per_pixel != 0 && pixels > DECODE_MEMORY_LIMIT / bytes_per_pixel) return false;
  return pixels * bytes_per_pixel <= DECODE_MEMORY_LIMIT;
}

// The closing fail is reached only by a format value outside the enum.
result<image_buffer> decode_image(image_format format, const std::vector<std::uint8_t>& bytes) {
  switch (format) {
    case image_format::png: return detail::decode_png(bytes);
    case image_format::jpeg: return detail::decode_jpeg(bytes);
    case image_format::webp: return detail::decode_webp(bytes);
  }
  return fail("The image format could not be determined");
}

// The extension is checked first, so an unknown extension fails before the file is opened.
result<image_buffer> decode_image_file(const std::filesystem::path& path) {
  auto format = format_for_path(path);
  if (!format) return fail(format.error());
  auto bytes = detail::read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  return decode_image(*format, *bytes);
}

result<std::vector<std::uint8_t>> encode_image(image_format format, const image_buffer& image) {
  // A non-RGBA buffer is copied, converted and passed in again; the converted copy is RGBA8, so
  // that second call goes straight on.
  if (image.layout != pixel_layout::rgba8) return encode_image(format, to_rgba8(image));
  // Encoders get at least width*height*4 bytes; a shorter buffer fails here.
  if (image.pixels.size() < std::size_t{image.width} * image.height * 4) return fail("pixel buffer too small");
  switch (format) {
    case image_format::png: return detail::encode_png(image);
    case image_format::jpeg: return detail::encode_jpeg(image);
    case image_format::webp: return detail::encode_webp(image);
  }
  return fail("unsupported format");
}

result<> encode_image_file(const std::filesystem::path& path, image_format format, const image_buffer& image) {
  // Encoded in memory first: a failed encode leaves the file untouched.
  auto bytes = encode_image(format, image);
  if (!bytes) return fail(bytes.error());
  // O_TRUNC happens only after a successful encode; mode 0666 is narrowed by the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(platform::os_error_text(errno));
  std::size_t written = 0;
  // write may accept fewer bytes than asked, so the loop advances by what was written; EINTR
  // retries.
  while (written < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(platform::os_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a deferred write error, so its failure fails the whole call.
  if (::close(fd) != 0) return fail(platform::os_error_text(errno));
  return {};
}

}  // namespace engine
