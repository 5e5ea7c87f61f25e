/*
 * Runs a shell command through popen and collects its whole standard output; returns an empty
 * string when the pipe cannot open.
 */
#include "app/support/temp_dir.hpp"

#include <cstdio>

namespace app_test {

std::string run_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace app_test
