#pragma once
// What the command layer knows about input images and the folders holding them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace commands {

inline constexpr std::uint64_t MAX_FILE_SIZE = 52'428'800;  // 50 MiB

struct FileInfo {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
};

struct FolderInfo {
  std::string path;
  std::string relative_path;
  std::string name;
  std::uint64_t image_count = 0;
};

// Lower-cased extension is exactly png, jpg, jpeg or webp; the file is never read.
bool is_supported_image(const std::filesystem::path& path);
// Size readable (links followed) and at most MAX_FILE_SIZE.
bool is_within_size_limit(const std::filesystem::path& path);
FileInfo build_file_info(const std::filesystem::path& path, std::string path_text);
// One level, enumeration order (unsorted); an unlistable folder gives the empty list.
std::vector<FileInfo> list_folder_images(const std::filesystem::path& folder);
// Depth first, a folder before everything below it; never fails.
void collect_image_folders(const std::filesystem::path& dir, const std::filesystem::path& root,
                           std::vector<FolderInfo>& out);

void sort_by_name(std::vector<FileInfo>& files);                 // stable, UTF-8 bytes
void sort_by_relative_path(std::vector<FolderInfo>& folders);    // stable, UTF-8 bytes
std::string serialize_file_info(const FileInfo& info);      // {"path":..,"name":..,"size":..}
std::string serialize_folder_info(const FolderInfo& info);  // {"path":..,"relative_path":..,"name":..,"image_count":..}
std::string serialize_file_infos(const std::vector<FileInfo>& files);
std::string serialize_folder_infos(const std::vector<FolderInfo>& folders);

}  // namespace commands
