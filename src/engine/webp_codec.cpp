// WebP through libwebp: RGBA decode into our own buffer after the size check, lossless encode.
#include <webp/decode.h>
#include <webp/encode.h>

#include <new>

#include "engine/image_codec.hpp"

namespace engine {
namespace detail {
namespace {

// Chosen for speed at a fair size (see bench/engine/README.md): above quality 25 the encoder
// searches its transforms, which makes smooth pictures about a fifth smaller.
constexpr int WEBP_METHOD = 1;
// Set as the lossless encoder's quality value after the preset has run.
constexpr float WEBP_EFFORT = 26.0f;

// Turns a decoder status into the text after "WebP decoding failed: ". Codes not listed give
// "unknown error".
std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "unexpected end of file";
    default: return "unknown error";
  }
}

// Turns an encoder error code into message text; codes not listed keep their number.
std::string encode_error_text(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "image too large for WebP (at most 16383 x 16383)";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    default: return "encoder error " + std::to_string(static_cast<int>(error));
  }
}

}  // namespace

result<image_buffer> decode_webp(const std::vector<std::uint8_t>& bytes) {
  WebPBitstreamFeatures features;
  // Reads the header first, so width, height and alpha are known before any pixel memory is taken.
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return fail("WebP decoding failed: " + status_text(status));
  if (features.width <= 0 || features.height <= 0) return fail("WebP decoding failed: bitstream error");
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  // The limit is checked with the file's channel count (4 with alpha, 3 without) before the buffer
  // is allocated.
  if (!fits_memory_limit(width, height, features.has_alpha ? 4 : 3)) return fail(std::string(MEMORY_LIMIT_TEXT));
  auto allocated = allocate_rgba8(width, height);
  if (!allocated) return fail(std::string(MEMORY_LIMIT_TEXT));
  image_buffer image = std::move(*allocated);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail("WebP decoding failed: library version mismatch");
  config.output.colorspace = MODE_RGBA;
  // The decoder writes straight into image.pixels, with rows width × 4 bytes apart and the
  // buffer's full size as its limit.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = features.width * 4;
  config.output.u.RGBA.size = image.pixels.size();
  const VP8StatusCode decoded = WebPDecode(bytes.data(), bytes.size(), &config);
  // Called before the status check, so it runs whether the decode succeeded or not.
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) return fail("WebP decoding failed: " + status_text(decoded));
  return image;
}

result<std::vector<std::uint8_t>> encode_webp(const image_buffer& rgba) {
  WebPConfig config;
  // The preset fills in lossless settings for WEBP_METHOD; method and quality are then set again
  // explicitly.
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, WEBP_METHOD))
    return fail("WebP encoding failed: library version mismatch");
  config.method = WEBP_METHOD;
  config.quality = WEBP_EFFORT;
  // Keep the colour under transparent pixels: lossless means every channel comes back as written.
  config.exact = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return fail("WebP encoding failed: library version mismatch");
  // The import below fills this picture from RGBA rows.
  picture.use_argb = 1;
  // Checked here so oversized images fail with the dimension text before any import.
  if (rgba.width > WEBP_MAX_DIMENSION || rgba.height > WEBP_MAX_DIMENSION)
    return fail("WebP encoding failed: " + encode_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  picture.width = static_cast<int>(rgba.width);
  picture.height = static_cast<int>(rgba.height);
  // Rows are width × 4 bytes apart. On failure the picture is freed before returning.
  if (!WebPPictureImportRGBA(&picture, rgba.pixels.data(), picture.width * 4)) {
    WebPPictureFree(&picture);
    return fail("WebP encoding failed: out of memory");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  // Encoded bytes collect in writer's memory through this callback.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture) != 0;
  // Taken before the picture is freed, so the message can still use it afterwards.
  const WebPEncodingError error = picture.error_code;
  WebPPictureFree(&picture);
  std::vector<std::uint8_t> bytes;
  if (ok) {
    try {
      // Copied into a vector so the writer's memory can be cleared on every path.
      bytes.assign(writer.mem, writer.mem + writer.size);
    } catch (const std::bad_alloc&) {
      WebPMemoryWriterClear(&writer);
      return fail("WebP encoding failed: out of memory");
    }
  }
  WebPMemoryWriterClear(&writer);
  if (!ok) return fail("WebP encoding failed: " + encode_error_text(error));
  return bytes;
}

result<header_info> webp_header(std::FILE* file) {
  std::vector<std::uint8_t> head;
  // Bytes read so far accumulate in head, and the features are requested again after each read.
  std::uint8_t buffer[HEADER_READ_SIZE];
  // Features sit in the first chunks; read more only while the library asks for more.
  while (true) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    head.insert(head.end(), buffer, buffer + n);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
    if (status == VP8_STATUS_OK) {
      if (features.width <= 0 || features.height <= 0) return fail("WebP decoding failed: bitstream error");
      return header_info{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                         features.has_alpha ? 4u : 3u};
    }
    // Stops on any other status, at end of file, or once more than 1 MiB has been read without an
    // answer. A file that ends early answers "unexpected end of file", the text for the
    // not-enough-data status.
    if (status != VP8_STATUS_NOT_ENOUGH_DATA || n == 0 || head.size() > (1u << 20))
      return fail("WebP decoding failed: " + status_text(status));
  }
}

}  // namespace detail
}  // namespace engine
