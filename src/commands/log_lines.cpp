/*
 * Each line and its newline go into one buffer, which is passed to a single fwrite and then
 * flushed, for stdout or for stderr.
 */
#include "commands/log_lines.hpp"

#include <cstdio>
#include <string>

namespace commands {

namespace detail {

void write_line(std::FILE* stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace detail

void write_stdout_line(std::string_view line) { detail::write_line(stdout, line); }
void write_stderr_line(std::string_view line) { detail::write_line(stderr, line); }

}  // namespace commands
