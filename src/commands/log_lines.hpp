#pragma once
// Log lines of the command layer: one line per call, newline added, written with a single write
// and flushed at once so that lines from concurrent tasks never interleave.
#include <string_view>

namespace commands {

void write_stdout_line(std::string_view line);
void write_stderr_line(std::string_view line);

}  // namespace commands
