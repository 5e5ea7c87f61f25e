/*
 * Exercises the image codec layer: decoding and encoding PNG, JPEG and WebP by file extension, the
 * header-only size read, and the memory check that runs before pixel memory is claimed. Helpers
 * build inputs the engine's own encoder does not produce. These are other PNG layouts through
 * libpng's simplified API, a CMYK JPEG through libjpeg directly, and a PNG that ends just after
 * its header, with its chunk CRCs computed here. Decodes are expected to come back as 8-bit RGBA,
 * and failures as single-line messages with a codec-specific prefix.
 */
#include "engine/image_codec.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "engine/image_header.hpp"
#include "fixtures.hpp"

namespace {

using engine::image_format;
using engine_test::temp_folder;

// Returns the largest absolute per-byte difference; b must be at least as long as a. With
// with_alpha false, every fourth byte (i % 4 == 3) is skipped, so JPEG's forced alpha of 255 is
// not counted.
int max_difference(const engine::image_buffer& a, const engine::image_buffer& b, bool with_alpha) {
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (!with_alpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  }
  return worst;
}

// PNG files of other layouts through libpng's simplified writer.
void write_png_layout(const std::filesystem::path& path, std::uint32_t format, std::uint32_t width,
                      std::uint32_t height, const void* pixels) {
  // libpng's simplified API expects a zeroed png_image before version, size and format are set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // A row stride of 0 lets libpng derive the stride from width and format, and nullptr means no
  // colormap; on failure image.message holds libpng's text.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr)) << image.message;
}

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
  // This is the CRC-32 used for PNG chunks. The register starts at all ones, shifts right one bit
  // per step, and XORs in the reflected polynomial when the low bit was set; the result is
  // inverted at the end. 0u - (crc & 1u) is an all-ones mask when the low bit is 1 and zero
  // otherwise.
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG made of the signature, an IHDR chunk and an empty IDAT: enough for a header read.
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height, std::uint8_t color_type) {
  // Eight signature bytes, then the IHDR length field (13) and the chunk type, which starts at
  // offset 12.
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(width);
  be32(height);
  bytes.insert(bytes.end(), {8, color_type, 0, 0, 0});
  // The CRC covers the chunk type plus data: 4 type bytes and 13 data bytes, 17 bytes from offset
  // 12. The data bytes are width, height, bit depth 8, the colour type, and zero compression,
  // filter and interlace.
  be32(crc32_of(bytes.data() + 12, 17));
  // The start of the pixel data: where a header read stops.
  bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  // The IDAT has length 0, so its CRC covers only its 4 type bytes. No IEND follows, so a full
  // decode has no pixel data to read.
  be32(crc32_of(bytes.data() + bytes.size() - 4, 4));
  return bytes;
}

TEST(codec, round_trips_every_format) {
  temp_folder dir;
  // 67 x 45 is not a multiple of JPEG's 8-pixel blocks, and alpha 200 tests partial transparency.
  // PNG and WebP must return the exact bytes, alpha included. JPEG may differ by up to 24 per
  // colour channel and must report alpha 255.
  const auto source = engine_test::make_image(67, 45, 200);
  const struct {
    const char* name;
    image_format format;
    int tolerance;
    bool alpha_kept;
  } cases[] = {{"a.png", image_format::png, 0, true},
               {"a.webp", image_format::webp, 0, true},
               {"a.jpg", image_format::jpeg, 24, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_test::write_image(dir / c.name, c.format, source);
    auto decoded = engine::decode_image_file(dir / c.name);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 67u);
    EXPECT_EQ(decoded->height, 45u);
    EXPECT_EQ(decoded->layout, engine::pixel_layout::rgba8);
    EXPECT_LE(max_difference(*decoded, source, c.alpha_kept), c.tolerance);
    if (!c.alpha_kept) {
      for (std::size_t i = 3; i < decoded->pixels.size(); i += 4) ASSERT_EQ(decoded->pixels[i], 255);
    }
  }
}

TEST(codec, jpeg_drops_alpha_without_backdrop) {
  temp_folder dir;
  // The source is fully transparent with a flat colour of (200, 60, 30). A result within 6 of the
  // stored colour shows alpha is dropped rather than blended over a backdrop, which would pull
  // towards black or white.
  engine::image_buffer image = engine_test::make_image(32, 32, 0);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    image.pixels[i] = 200, image.pixels[i + 1] = 60, image.pixels[i + 2] = 30;
  engine_test::write_image(dir / "t.jpg", image_format::jpeg, image);
  auto decoded = engine::decode_image_file(dir / "t.jpg");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_LE(max_difference(*decoded, image, false), 6);
}

TEST(codec, extension_alone_chooses_the_codec) {
  temp_folder dir;
  const auto image = engine_test::make_image(8, 8);
  // Extensions in mixed letter case must still select the right codec.
  engine_test::write_image(dir / "upper.PNG", image_format::png, image);
  engine_test::write_image(dir / "mixed.JpEg", image_format::jpeg, image);
  engine_test::write_image(dir / "w.WebP", image_format::webp, image);
  for (const char* name : {"upper.PNG", "mixed.JpEg", "w.WebP"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(engine::decode_image_file(dir / name));
  }
  // PNG bytes under a .jpg name go to the JPEG decoder and fail there.
  std::filesystem::copy_file(dir / "upper.PNG", dir / "png-inside.jpg");
  auto wrong = engine::decode_image_file(dir / "png-inside.jpg");
  ASSERT_FALSE(wrong);
  // The codec is chosen from the name without looking at the bytes, so the error carries the JPEG
  // prefix, not the PNG one.
  EXPECT_EQ(wrong.error().rfind("JPEG decoding failed: ", 0), 0u) << wrong.error();
}

TEST(codec, other_png_layouts_become_rgba8) {
  temp_folder dir;
  // Each array is 2 x 2 pixels in its own layout. The 16-bit linear values map 0xffff to 255 and 0
  // to 0. Only the first two pixels are compared, so the 0x8000 grey pixel is not checked.
  const std::uint8_t gray[4] = {0, 100, 200, 255};
  const std::uint8_t gray_alpha[8] = {10, 0, 20, 50, 30, 100, 40, 255};
  const std::uint16_t rgb16[12] = {0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0x8000, 0x8000, 0x8000};
  write_png_layout(dir / "g.png", PNG_FORMAT_GRAY, 2, 2, gray);
  write_png_layout(dir / "ga.png", PNG_FORMAT_GA, 2, 2, gray_alpha);
  write_png_layout(dir / "rgb16.png", PNG_FORMAT_LINEAR_RGB, 2, 2, rgb16);
  const struct {
    const char* name;
    std::vector<std::uint8_t> first_two_pixels;
  } cases[] = {{"g.png", {0, 0, 0, 255, 100, 100, 100, 255}},
               {"ga.png", {10, 10, 10, 0, 20, 20, 20, 50}},
               {"rgb16.png", {255, 0, 0, 255, 0, 255, 0, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = engine::decode_image_file(dir / c.name);
    ASSERT_TRUE(decoded) << decoded.error();
    // 2 x 2 pixels at 4 bytes each is 16 bytes, whatever layout the file stored. Gray g becomes
    // (g, g, g, 255) and gray-alpha (g, a) becomes (g, g, g, a).
    ASSERT_EQ(decoded->pixels.size(), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded->pixels.begin(), decoded->pixels.begin() + 8), c.first_two_pixels);
  }
}

TEST(codec, palette_png_and_cmyk_jpeg) {
  temp_folder dir;
  // The palette has two RGBA entries, opaque red and blue at alpha 128. The first row uses indices
  // 0 then 1, so the first two decoded pixels must equal the entries in order.
  const std::uint8_t palette_rgba[8] = {255, 0, 0, 255, 0, 0, 255, 128};
  const std::uint8_t indices[4] = {0, 1, 1, 0};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGBA_COLORMAP;
  image.colormap_entries = 2;
  // colormap_entries tells libpng how many entries palette_rgba holds, and the last argument
  // passes that palette.
  ASSERT_TRUE(png_image_write_to_file(&image, (dir / "p.png").c_str(), 0, indices, 0, palette_rgba));
  auto decoded = engine::decode_image_file(dir / "p.png");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(std::vector<std::uint8_t>(decoded->pixels.begin(), decoded->pixels.begin() + 8),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));

  // An Adobe-style CMYK JPEG, all pixels stored as (255, 0, 0, 255): inverted ink, so red.
  std::FILE* file = std::fopen((dir / "c.jpg").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // libjpeg's standard error manager ends the process on a fatal error, so a failure while writing
  // aborts the test run instead of returning.
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 4;
  // in_color_space must be set before jpeg_set_defaults, which picks its defaults from it.
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(16 * 4);
  for (std::size_t i = 0; i < row.size(); i += 4) row[i] = 255, row[i + 1] = 0, row[i + 2] = 0, row[i + 3] = 255;
  // Each jpeg_write_scanlines call advances next_scanline by one, so the same 16-pixel row is
  // written 16 times.
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  auto cmyk = engine::decode_image_file(dir / "c.jpg");
  ASSERT_TRUE(cmyk) << cmyk.error();
  // Margins of 10 allow JPEG rounding while still requiring red.
  EXPECT_GE(cmyk->pixels[0], 245);
  EXPECT_LE(cmyk->pixels[1], 10);
  EXPECT_LE(cmyk->pixels[2], 10);
  EXPECT_EQ(cmyk->pixels[3], 255);
}

TEST(codec, truncated_and_broken_files_fail_cleanly) {
  temp_folder dir;
  const auto image = engine_test::make_image(64, 64);
  const struct {
    const char* name;
    image_format format;
    const char* prefix;
  } cases[] = {{"t.png", image_format::png, "PNG decoding failed: "},
               {"t.jpg", image_format::jpeg, "JPEG decoding failed: "},
               {"t.webp", image_format::webp, "WebP decoding failed: "}};
  for (const auto& c : cases) {
    // encode_image returns the bytes in memory, so each truncated file is a prefix of a valid
    // encoding written under the format's extension.
    auto bytes = engine::encode_image(c.format, image);
    ASSERT_TRUE(bytes);
    // Cases are an empty file; 5 bytes, shorter than the PNG signature and the WebP RIFF header;
    // 30 bytes, inside the early headers; half the data; and a file missing only its last 3 bytes.
    const std::vector<std::size_t> lengths = {0, 5, 30, bytes->size() / 2, bytes->size() - 3};
    for (std::size_t length : lengths) {
      SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(length));
      engine_test::write_bytes(dir / c.name, std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + length));
      auto decoded = engine::decode_image_file(dir / c.name);
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().rfind(c.prefix, 0), 0u) << decoded.error();
      // Messages must be a single line, so decoder text containing a newline fails here.
      EXPECT_EQ(decoded.error().find('\n'), std::string::npos);
    }
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> garbage(4096);
    // The bytes are a fixed mix of the index, the same on every run but shaped like no format; the
    // decode only has to fail, with no prefix check.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    engine_test::write_bytes(dir / c.name, garbage);
    EXPECT_FALSE(engine::decode_image_file(dir / c.name));
  }
}

TEST(codec, devices_and_fifos_named_like_images_fail_at_once) {
  temp_folder dir;
  // /dev/zero would feed endless bytes, and opening a FIFO with no writer for reading blocks, so
  // both must be rejected by a file-type check before any read.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
  ASSERT_EQ(::mkfifo((dir / "fifo.webp").c_str(), 0600), 0);
  for (const char* name : {"zero.png", "fifo.webp"}) {
    SCOPED_TRACE(name);
    auto decoded = engine::decode_image_file(dir / name);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().find("not a regular file"), std::string::npos) << decoded.error();
  }
}

TEST(codec, memory_limit_is_checked_before_allocating) {
  temp_folder dir;
  const std::string limit = "Memory limit exceeded";
  // 16,000 x 12,000 RGB: 576,000,000 bytes.
  engine_test::write_bytes(dir / "big.png", png_header_only(16000, 12000, PNG_COLOR_TYPE_RGB));
  auto decoded = engine::decode_image_file(dir / "big.png");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), limit);
  auto header = engine::read_image_header(dir / "big.png");
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error(), limit);

  // Exactly 512 MiB of RGBA passes the header check; one more row does not.
  engine_test::write_bytes(dir / "edge.png", png_header_only(16384, 8192, PNG_COLOR_TYPE_RGB_ALPHA));
  // 16,384 x 8,192 x 4 = 536,870,912 bytes, exactly 512 MiB, passes, so the limit is inclusive.
  // One more row adds 65,536 bytes and fails.
  auto edge = engine::read_image_header(dir / "edge.png");
  ASSERT_TRUE(edge) << edge.error();
  EXPECT_EQ(edge->width, 16384u);
  engine_test::write_bytes(dir / "over.png", png_header_only(16384, 8193, PNG_COLOR_TYPE_RGB_ALPHA));
  EXPECT_EQ(engine::read_image_header(dir / "over.png").error(), limit);

  // A JPEG whose frame header claims 16,000 x 12,000.
  auto jpeg = engine::encode_image(image_format::jpeg, engine_test::make_image(8, 8));
  ASSERT_TRUE(jpeg);
  // Finds the first FF C0 (baseline frame) marker. Two length bytes and one precision byte follow
  // it, so i+5..i+6 hold the height and i+7..i+8 the width, big-endian. The i + 8 bound keeps all
  // four writes in range.
  for (std::size_t i = 0; i + 8 < jpeg->size(); ++i)
    if ((*jpeg)[i] == 0xff && (*jpeg)[i + 1] == 0xc0) {
      (*jpeg)[i + 5] = 12000 >> 8, (*jpeg)[i + 6] = 12000 & 0xff, (*jpeg)[i + 7] = 16000 >> 8,
                  (*jpeg)[i + 8] = 16000 & 0xff;
      break;
    }
  engine_test::write_bytes(dir / "big.jpg", *jpeg);
  EXPECT_EQ(engine::decode_image_file(dir / "big.jpg").error(), limit);
  EXPECT_EQ(engine::read_image_header(dir / "big.jpg").error(), limit);

  // A lossless WebP claiming 16,384 x 16,384 with alpha.
  auto webp = engine::encode_image(image_format::webp, engine_test::make_image(8, 8, 100));
  ASSERT_TRUE(webp);
  // The patch needs a lossless VP8L chunk: 12 bytes of RIFF header, the 4-byte chunk tag, a 4-byte
  // size and a 1-byte signature put the 32-bit image header at offset 21.
  ASSERT_EQ(std::memcmp(webp->data() + 12, "VP8L", 4), 0);
  // VP8L stores width minus 1 and height minus 1 in 14 bits each, then the alpha flag at bit 28.
  // 0x3fff + 1 gives 16,384 per side, so RGBA needs 1 GiB.
  const std::uint32_t bits = 0x3fffu | (0x3fffu << 14) | (1u << 28);
  // The header is written little-endian, lowest byte first.
  for (int k = 0; k < 4; ++k) (*webp)[21 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  engine_test::write_bytes(dir / "big.webp", *webp);
  EXPECT_EQ(engine::decode_image_file(dir / "big.webp").error(), limit);
  EXPECT_EQ(engine::read_image_header(dir / "big.webp").error(), limit);
}

TEST(read_image_header, sizes_and_messages) {
  temp_folder dir;
  const auto image = engine_test::make_image(31, 17);
  engine_test::write_image(dir / "a.png", image_format::png, image);
  engine_test::write_image(dir / "a.JPEG", image_format::jpeg, image);
  engine_test::write_image(dir / "a.webp", image_format::webp, image);
  for (const char* name : {"a.png", "a.JPEG", "a.webp"}) {
    SCOPED_TRACE(name);
    // Each format, with an upper-case JPEG extension among them, must report 31 x 17 from the
    // header alone.
    auto size = engine::read_image_header(dir / name);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, 31u);
    EXPECT_EQ(size->height, 17u);
  }
  engine_test::write_text(dir / "noext", "x");
  engine_test::write_text(dir / "a.txt", "x");
  engine_test::write_text(dir / "bad.png", "not a png at all");
  // Missing file, no extension and unknown extension fail before any content is parsed, each with
  // its exact full text.
  const std::pair<std::string, std::string> failures[] = {
      {"missing.png", "No such file or directory (os error 2)"},
      {"noext", "The image format could not be determined"},
      {"a.txt", "The file extension `.\"txt\"` was not recognized as an image format"},
  };
  for (const auto& [name, message] : failures) {
    SCOPED_TRACE(name);
    auto size = engine::read_image_header(dir / name);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(), message);
  }
  // bad.png has a known extension, so the failure comes from the PNG reader and carries its
  // prefix.
  auto bad = engine::read_image_header(dir / "bad.png");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("PNG decoding failed: ", 0), 0u) << bad.error();
}

TEST(codec, webp_keeps_colour_under_transparency) {
  auto image = engine_test::make_image(20, 20, 0);
  // Every pixel has alpha 0 but keeps its gradient colour. Exact equality after the in-memory
  // round trip requires the WebP path to be lossless and to keep RGB under full transparency.
  auto bytes = engine::encode_image(image_format::webp, image);
  ASSERT_TRUE(bytes);
  auto decoded = engine::decode_image(image_format::webp, *bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, image.pixels);
}

}  // namespace
