#pragma once
// The two events of a job: "upscale-progress" before each file and "upscale-complete" after the
// loop, with their JSON texts.
#include <cstdint>
#include <optional>
#include <string>

namespace commands {

inline constexpr const char* PROGRESS_EVENT = "upscale-progress";
inline constexpr const char* COMPLETE_EVENT = "upscale-complete";

struct UpscaleProgress {
  std::string current_file;
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  float percentage = 0.0f;
};

struct UpscaleComplete {
  std::int32_t success = 0;
  std::int32_t failed = 0;
  std::uint64_t skipped = 0;
  std::optional<std::int32_t> oversized;  // batch jobs only
};

// processed / total * 100, each step rounded to single precision.
float progress_percentage(std::uint64_t processed, std::uint64_t total);

// Shortest text that reads back as the same float, plain decimal with at least one digit after
// the point; "null" when not finite.
std::string format_float(float value);

// {"current_file":..,"processed":..,"total":..,"percentage":..}
std::string serialize_progress(const UpscaleProgress& progress);
// Keys in ascending byte order: failed, [oversized,] skipped, success.
std::string serialize_complete(const UpscaleComplete& complete);

}  // namespace commands
