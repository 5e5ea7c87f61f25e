// Stand-in for the outside upscaler: -i IN -o OUT -s SCALE -n NAME -m MODELDIR. Enlarges by nearest
// neighbour and writes the format OUT's extension names. A test steers one run through the file
// MODELDIR/stand-in/<file name of IN>.ctl holding key=value lines:
//   delay_ms=N   sleep first          stderr=TEXT, exit=N   write TEXT to stderr and exit with N
//   no_output=1  write nothing        signal=N              raise signal N
//   truncate=1   write half a file    size=WxH              write an image of that size instead
#include <png.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "engine/image_codec.hpp"

namespace {

// Lines without an equals sign are skipped, and a later line with the same key replaces an earlier
// one. A missing control file gives an empty map, so the run behaves normally.
std::map<std::string, std::string> read_control(const std::filesystem::path& file) {
  std::map<std::string, std::string> control;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    control[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return control;
}

// Prints the message on its own line and returns 1, which main passes out as the exit code.
int die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// Nearest neighbour: each output pixel copies the source pixel at floor(x × in.width / width),
// computed in 64 bits. For a 2-pixel row scaled to 4, x = 0..3 take sources 0, 0, 1, 1.
engine::image_buffer resample(const engine::image_buffer& in, std::uint32_t width, std::uint32_t height) {
  engine::image_buffer out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t sy = static_cast<std::uint32_t>(std::uint64_t{y} * in.height / height);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t sx = static_cast<std::uint32_t>(std::uint64_t{x} * in.width / width);
      const std::uint8_t* p = in.pixels.data() + (std::size_t{sy} * in.width + sx) * 4;
      std::copy(p, p + 4, out.pixels.data() + (std::size_t{y} * width + x) * 4);
    }
  }
  return out;
}

// Very large sizes are written row by row as an RGB PNG so the stand-in itself needs little memory.
int write_large_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return die("cannot write output");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to here, which closes the file and fails the run.
  if (setjmp(png_jmpbuf(png))) {
    std::fclose(file);
    return die("png write failed");
  }
  png_init_io(png, file);
  // Raises libpng's width and height limits so very large sizes are accepted.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // Every row is the same flat colour, so fast run-length compression with no row filter keeps the
  // file small and quick to write.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, 3 /* Z_RLE */);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One row buffer is reused for every row, so memory stays at width × 3 bytes whatever the
  // height.
  std::vector<png_byte> row(std::size_t{width} * 3, 90);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output, model_dir;
  long scale = 0;
  // Arguments come in key-value pairs, and an unknown key such as -n is skipped together with its
  // value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "-i") input = argv[i + 1];
    else if (key == "-o") output = argv[i + 1];
    else if (key == "-s") scale = std::strtol(argv[i + 1], nullptr, 10);
    else if (key == "-m") model_dir = argv[i + 1];
  }
  // The scale must parse to a positive number. An empty -m makes the control file path relative to
  // the current folder.
  if (input.empty() || output.empty() || scale <= 0) return die("usage: -i IN -o OUT -s SCALE -n NAME -m MODELDIR");

  // The control file is chosen by the input's file name alone, so inputs with different names in
  // one job can behave differently.
  const auto control = read_control(std::filesystem::path(model_dir) / "stand-in" /
                                    (std::filesystem::path(input).filename().string() + ".ctl"));
  auto value = [&](const std::string& key) -> std::string {
    auto it = control.find(key);
    return it == control.end() ? std::string() : it->second;
  };
  // The steps run in a fixed order: delay, error exit, signal, no output, then size. The first
  // step that ends the run wins.
  if (!value("delay_ms").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value("delay_ms"))));
  if (!value("stderr").empty() || !value("exit").empty()) {
    const std::string text = value("stderr");
    std::fwrite(text.data(), 1, text.size(), stderr);
    // exit given without stderr still exits with its number, and stderr given without exit
    // defaults to 1.
    return value("exit").empty() ? 1 : std::stoi(value("exit"));
  }
  if (!value("signal").empty()) {
    // The default action is restored first, so a signal that is ignored or handled in this process
    // still takes its default effect.
    std::signal(std::stoi(value("signal")), SIG_DFL);
    std::raise(std::stoi(value("signal")));
  }
  // Ends successfully without creating the output file.
  if (value("no_output") == "1") return 0;

  // The format comes from the output's extension and is settled before the input is decoded.
  const auto format = engine::format_for_path(output);
  if (!format) return die(format.error());

  std::uint32_t width = 0, height = 0;
  engine::image_buffer image;
  const std::string size = value("size");
  if (!size.empty()) {
    // WxH is split at the first x, so 3000x2000 gives width 3000 and height 2000. A text with no x
    // is parsed whole for both sides.
    width = static_cast<std::uint32_t>(std::stoul(size.substr(0, size.find('x'))));
    height = static_cast<std::uint32_t>(std::stoul(size.substr(size.find('x') + 1)));
    // Above 4'000'000 pixels, for example 3000x2000 = 6'000'000, a PNG is streamed straight to the
    // file without the input ever being read. Other formats still build the whole image in memory.
    if (*format == engine::image_format::png && std::uint64_t{width} * height > 4'000'000)
      return write_large_png(output, width, height);
  }
  auto decoded = engine::decode_image_file(input);
  if (!decoded) return die("failed to read input: " + decoded.error());
  if (size.empty()) {
    // Without a size, each side is the decoded side times the scale, cast to 32 bits.
    width = static_cast<std::uint32_t>(decoded->width * scale);
    height = static_cast<std::uint32_t>(decoded->height * scale);
  }
  image = resample(*decoded, width, height);

  auto bytes = engine::encode_image(*format, image);
  if (!bytes) return die(bytes.error());
  std::size_t length = bytes->size();
  // Half the encoded length, rounded down, is written, so the output ends partway through the
  // file.
  if (value("truncate") == "1") length /= 2;
  std::FILE* file = std::fopen(output.c_str(), "wb");
  if (file == nullptr) return die("cannot write output");
  std::fwrite(bytes->data(), 1, length, file);
  std::fclose(file);
  return 0;
}
