#pragma once
// The batch job's work list: every supported image directly inside each chosen folder, with the
// folder's place below the parent folder.
#include <filesystem>
#include <string>
#include <vector>

namespace commands {

struct BatchItem {
  std::filesystem::path file_path;
  std::filesystem::path rel_dir;  // empty: straight into the output base
};

// Folders in the given order, entries in the order the OS lists them; unlistable folders and
// unreadable entries are passed over.
std::vector<BatchItem> build_work_list(const std::filesystem::path& parent, const std::vector<std::string>& folders);

// The output folder of one item: the base, or the base joined with `rel_dir`.
std::filesystem::path item_output_dir(const std::filesystem::path& output_base, const BatchItem& item);

}  // namespace commands
