#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#include <filesystem>
#include <string>
#include <string_view>

namespace app_test {

class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

void write_file(const std::filesystem::path& path, std::string_view content);
// Runs a shell command and returns what it wrote on its standard output.
std::string run_output(const std::string& command);

}  // namespace app_test
