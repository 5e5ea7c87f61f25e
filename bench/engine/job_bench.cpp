// One whole upscale_image_file run against the bare upscaler on the same input, in the same run:
// what the job adds to the outside program (naming, decode, watermark, encode, the temporary file).
// Usage: engine_job_bench [work folder] [runs]
// Needs the real upscaler and model beside the executable (scripts/setup, then build).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/upscale_run.hpp"
#include "platform/process.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Work>
double seconds_of(Work work) {
  const auto start = clock_type::now();
  if (!work()) return -1;
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

bool run(const fs::path& program, const std::vector<std::string>& args) {
  auto done = platform::run_captured(program, args);
  if (!done || !done->exited || done->exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", program.c_str(),
                 done ? done->standard_error.c_str() : done.error().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? argv[1] : fs::temp_directory_path() / "vz-job-bench";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  constexpr std::uint8_t scale = 4;
  auto tool = engine::find_upscaler_executable();
  auto model = engine::find_model_directory();
  if (!tool || !model) {
    std::fprintf(stderr, "the real upscaler is needed: %s\n", (!tool ? tool.error() : model.error()).c_str());
    return 1;
  }
  fs::create_directories(work);
  // A natural picture: flat colours come out as noise on the CPU device.
  const fs::path input = work / "rose-512.png";
  if (!fs::exists(input) && !run("/usr/bin/convert", {"rose:", "-resize", "512x512!", "-depth", "8", input.string()}))
    return 1;

  // "original" rewrites the upscaler's PNG in place; "jpg" and "webp" convert from a temporary PNG.
  // The table comes last: the job writes its log lines as it goes.
  std::string table = "output       job s   bare s   ratio\n";
  for (const std::string format : {"original", "jpg", "webp"}) {
    const fs::path out = work / ("out-" + format);
    std::vector<double> job_seconds, bare_seconds;
    // Alternated, so that a change in the machine's load falls on both alike.
    for (int i = 0; i < runs; ++i) {
      fs::remove_all(out);
      fs::create_directories(out);
      const double bare = seconds_of([&] {
        return run(*tool, {"-i", input.string(), "-o", (out / "bare.png").string(), "-s", std::to_string(scale), "-n",
                           engine::MODEL_NAME, "-m", model->string()});
      });
      const engine::UpscaleJob job{out, "{original}_{scale}", format, scale};
      const double whole = seconds_of([&] {
        auto done = engine::upscale_image_file(job, input.string(), 1);
        if (!done) std::fprintf(stderr, "job failed: %s\n", done.error().c_str());
        return done.has_value();
      });
      if (bare < 0 || whole < 0) return 1;
      bare_seconds.push_back(bare);
      job_seconds.push_back(whole);
    }
    const double job = median(job_seconds), bare = median(bare_seconds);
    char line[128];
    std::snprintf(line, sizeof line, "%-9s %8.3f %8.3f %7.3f\n", format.c_str(), job, bare, job / bare);
    table += line;
  }
  std::fputs(table.c_str(), stdout);
  return 0;
}
