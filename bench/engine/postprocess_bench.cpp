// Decode + watermark + encode of one result in PNG, JPEG and WebP at 4 and 16 megapixels, timed side
// by side with ImageMagick's convert doing the same conversion in the same run.
// Usage: engine_postprocess_bench [work folder] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/conversion.hpp"
#include "engine/image_codec.hpp"
#include "engine/watermark.hpp"
#include "platform/process.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// Sorts a copy and takes the element at size/2, so for an even count it gives the upper of the two
// middle values: {0.3, 0.1, 0.4, 0.2} sorts to {0.1, 0.2, 0.3, 0.4} and gives 0.3. The vector must
// not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Work>
double time_runs(int runs, Work work) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = clock_type::now();
    if (!work()) return -1;
    seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
  }
  return median(seconds);
}

// A run counts as a success only if convert started, exited normally and returned 0. Otherwise the
// captured standard error is printed, or the start failure text when the process never ran.
bool magick(const std::vector<std::string>& args) {
  auto run = platform::run_captured("/usr/bin/convert", args);
  if (!run || !run->exited || run->exit_code != 0) {
    std::fprintf(stderr, "convert failed: %s\n", run ? run->standard_error.c_str() : run.error().c_str());
    return false;
  }
  return true;
}

// "photo": ImageMagick's built-in photograph enlarged smoothly, like an upscaler's result;
// "plasma": a softened fractal plasma with fine texture everywhere, seeded for repeatability.
bool make_picture(const std::string& picture, const std::string& size, const std::filesystem::path& out) {
  // The "!" after the size makes convert stretch the picture to exactly that size, whatever its
  // aspect ratio.
  if (picture == "photo") return magick({"rose:", "-resize", size + "!", "-depth", "8", out.string()});
  // Any picture name other than "photo" ends up here.
  return magick({"-seed", "7", "-size", size, "plasma:fractal", "-blur", "0x1.5", "-depth", "8", out.string()});
}

}  // namespace

int main(int argc, char** argv) {
  // The default folder is not removed afterwards, so generated sources and inputs stay for the
  // next run.
  const std::filesystem::path work = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "vz-engine-bench";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::filesystem::create_directories(work);
  const struct {
    const char* label;
    const char* size;
  } sizes[] = {{"4 MP", "2048x2048"}, {"16 MP", "4096x4096"}};
  // Two natural-looking pictures: ImageMagick's photograph enlarged smoothly (like an upscaler's
  // result) and a softened fractal plasma (fine texture everywhere).
  const char* pictures[] = {"photo", "plasma"};
  // Each entry's convert options are used both to make the input file and for convert's own timed
  // rewrite, so both sides write the same kind of file: 8-bit RGBA PNG, JPEG at quality 75, or
  // lossless WebP.
  const struct {
    const char* extension;
    engine::image_format format;
    std::vector<std::string> magick_options;
  } formats[] = {{"png", engine::image_format::png, {"-define", "png:color-type=6", "-define", "png:bit-depth=8"}},
                 {"jpg", engine::image_format::jpeg, {"-quality", "75"}},
                 {"webp", engine::image_format::webp, {"-define", "webp:lossless=true"}}};

  // "ratio" is our time divided by convert's, and "size %" is how much larger our file is than
  // convert's.
  std::printf("%-7s %-6s %-5s %10s %10s %7s %12s %12s %7s\n", "picture", "size", "fmt", "ours s", "magick s", "ratio",
              "ours bytes", "magick bytes", "size %");
  for (const std::string picture : pictures) {
    for (const auto& size : sizes) {
      const std::string stem = picture + "-" + size.size;
      const auto source_png = work / ("source-" + stem + ".png");
      // Sources and inputs are made only when missing, so a rerun in the same folder redoes only
      // the timings.
      if (!std::filesystem::exists(source_png) && !make_picture(picture, size.size, source_png)) return 1;
      for (const auto& f : formats) {
        const auto input = work / ("input-" + stem + "." + f.extension);
        if (!std::filesystem::exists(input)) {
          std::vector<std::string> args = {source_png.string()};
          args.insert(args.end(), f.magick_options.begin(), f.magick_options.end());
          args.push_back(input.string());
          if (!magick(args)) return 1;
        }
        const auto ours_out = work / ("ours-" + stem + "." + f.extension);
        const auto magick_out = work / ("magick-" + stem + "." + f.extension);
        // The timed work includes reading the input file and writing the output file, not only the
        // pixel work.
        const double ours = time_runs(runs, [&] {
          auto decoded = engine::decode_image_file(input);
          if (!decoded) return false;
          auto marked = engine::add_watermark(std::move(*decoded));
          if (!marked) return false;
          return bool(engine::encode_image_file(ours_out, f.format, *marked));
        });
        std::vector<std::string> args = {input.string()};
        args.insert(args.end(), f.magick_options.begin(), f.magick_options.end());
        args.push_back(magick_out.string());
        // Convert gets the same options that made the input, so it rewrites the input to its own
        // format with no watermark, and its time includes process start.
        const double theirs = time_runs(runs, [&] { return magick(args); });
        if (ours < 0 || theirs < 0) return 1;
        // The lossless outputs must hold exactly the watermarked pixels.
        if (f.format != engine::image_format::jpeg) {
          // The reference pixels are rebuilt outside the timing. If the decode failed, marked
          // carries that error and the check below fails.
          auto decoded = engine::decode_image_file(input);
          auto marked = decoded ? engine::add_watermark(std::move(*decoded)) : decoded;
          auto written = engine::decode_image_file(ours_out);
          // The whole pixel buffers are compared, byte for byte.
          if (!marked || !written || marked->pixels != written->pixels) {
            std::fprintf(stderr, "%s does not hold the watermarked pixels\n", ours_out.c_str());
            return 1;
          }
        }
        const auto ours_bytes = std::filesystem::file_size(ours_out);
        const auto magick_bytes = std::filesystem::file_size(magick_out);
        // For example, 1,100 bytes from us against 1,000 from convert prints +10.0%.
        std::printf("%-7s %-6s %-5s %10.3f %10.3f %7.2f %12ju %12ju %+6.1f%%\n", picture.c_str(), size.label,
                    f.extension, ours, theirs, ours / theirs, static_cast<std::uintmax_t>(ours_bytes),
                    static_cast<std::uintmax_t>(magick_bytes),
                    100.0 * (static_cast<double>(ours_bytes) / static_cast<double>(magick_bytes) - 1.0));
        // Each row is flushed at once so that it shows even when stdout is a pipe.
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
