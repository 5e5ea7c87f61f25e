#pragma once
// The shared temporary folder and file writer, and a shell command's output.
#include <string>

#include "common/temp_dir.hpp"

namespace app_test {

using test_files::temp_dir;
using test_files::write_file;

// Runs a shell command and returns what it wrote on its standard output.
std::string run_output(const std::string& command);

}  // namespace app_test
