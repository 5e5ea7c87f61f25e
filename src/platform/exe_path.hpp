#pragma once
// The running executable's own path.
#include <filesystem>

#include "platform/result.hpp"

namespace platform {

// Error: the OS error text.
result<std::filesystem::path> current_exe_path();

}  // namespace platform
