#include "commands/listings.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/path_text.hpp"
#include "platform/unicode.hpp"

namespace commands {

namespace fs = std::filesystem;

namespace detail {
namespace {

enum class entry_kind { other, regular, folder };

// An open folder enumeration; closes itself.
class folder_reader {
 public:
  explicit folder_reader(const fs::path& folder)
      : m_dir(platform::has_nul(folder.native()) ? nullptr : ::opendir(folder.c_str())) {}
  ~folder_reader() {
    if (m_dir) ::closedir(m_dir);
  }
  folder_reader(const folder_reader&) = delete;
  folder_reader& operator=(const folder_reader&) = delete;

  bool is_open() const { return m_dir != nullptr; }
  int fd() const { return ::dirfd(m_dir); }

  // Next entry other than "." and ".."; nullptr at the end. A failed read ends the listing there:
  // readdir cannot step past a bad entry, and what was read so far still counts.
  const dirent* next() {
    for (;;) {
      const dirent* entry = ::readdir(m_dir);
      if (!entry) return nullptr;
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      return entry;
    }
  }

  // Kind of an entry with links followed. The type the folder reports is trusted for plain
  // files and folders; links and unknown types cost one stat.
  entry_kind kind_of(const dirent& entry) const {
    switch (entry.d_type) {
      case DT_REG:
        return entry_kind::regular;
      case DT_DIR:
        return entry_kind::folder;
      case DT_LNK:
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(fd(), entry.d_name, &st, 0) != 0) return entry_kind::other;
        if (S_ISREG(st.st_mode)) return entry_kind::regular;
        if (S_ISDIR(st.st_mode)) return entry_kind::folder;
        return entry_kind::other;
      }
      default:
        return entry_kind::other;
    }
  }

 private:
  DIR* m_dir;
};

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_supported_extension(const std::optional<std::string>& ext) {
  if (!ext) return false;
  std::string lower;
  if (is_ascii(*ext)) {
    // ASCII lower-cases the same under the full Unicode mapping; skip ICU on the common path.
    if (ext->size() > 4) return false;
    lower = *ext;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    if (!platform::is_valid_utf8(*ext)) return false;
    lower = platform::to_lower(*ext);
  }
  return lower == "png" || lower == "jpg" || lower == "jpeg" || lower == "webp";
}

// The supported-image test on a final component alone.
bool is_supported_name(std::string_view name) {
  return is_supported_extension(platform::split_file_name(name).extension);
}

bool stat_follow(const fs::path& path, struct stat& st) {
  return !platform::has_nul(path.native()) && ::stat(path.c_str(), &st) == 0;
}

std::string dump(const nlohmann::ordered_json& value) {
  // Texts are valid UTF-8 already; replacing keeps a stray invalid byte from ever throwing.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

template <typename T, typename F>
std::string serialize_list(const std::vector<T>& items, F&& one) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    out += one(item);
  }
  out += ']';
  return out;
}

}  // namespace
}  // namespace detail

bool is_supported_image(const fs::path& path) { return detail::is_supported_extension(platform::extension(path)); }

bool is_within_size_limit(const fs::path& path) {
  struct stat st {};
  if (!detail::stat_follow(path, st)) return false;
  return static_cast<std::uint64_t>(st.st_size) <= MAX_FILE_SIZE;
}

FileInfo build_file_info(const fs::path& path, std::string path_text) {
  FileInfo info;
  info.path = std::move(path_text);
  info.name = platform::display_name(path);
  struct stat st {};
  if (detail::stat_follow(path, st)) info.size = static_cast<std::uint64_t>(st.st_size);
  return info;
}

std::vector<FileInfo> list_folder_images(const fs::path& folder) {
  std::vector<FileInfo> out;
  detail::folder_reader reader(folder);
  if (!reader.is_open()) return out;
  while (const dirent* entry = reader.next()) {
    if (!detail::is_supported_name(entry->d_name)) continue;
    if (reader.kind_of(*entry) != detail::entry_kind::regular) continue;
    fs::path p = folder / entry->d_name;
    out.push_back(build_file_info(p, platform::path_text(p)));
  }
  return out;
}

void collect_image_folders(const fs::path& dir, const fs::path& root, std::vector<FolderInfo>& out) {
  // An explicit stack instead of recursion, so depth costs heap and not thread stack. Pushing the
  // sub-folders in reverse gives the same order as the recursive walk: a folder, then each of its
  // sub-folders' subtrees in enumeration order. A folder is never entered while it is one of its
  // own ancestors on the current path. As long as that has not happened the walk has met no cycle,
  // and every other way to a folder (a link beside it, a link from elsewhere) is walked like the
  // plain walk would. Once it has, the ways can multiply without bound (a link to "/" leads through
  // /proc and /sys), so from then on no folder is entered a second time either.
  struct pending_folder {
    fs::path path;
    std::size_t depth;  // number of ancestors on the walk's current path
  };
  using folder_id = std::pair<dev_t, ino_t>;
  struct folder_id_hash {
    std::size_t operator()(const folder_id& id) const noexcept {
      return static_cast<std::size_t>(id.first) * 0x9e3779b97f4a7c15ULL ^ static_cast<std::size_t>(id.second);
    }
  };
  std::vector<pending_folder> pending{{dir, 0}};
  // Every folder entered so far; the value is true while it is on the current path.
  std::unordered_map<folder_id, bool, folder_id_hash> entered;
  std::vector<bool*> ancestors;  // the current path, root first; map values stay where they are
  bool cycle_met = false;
  std::vector<fs::path> sub_folders;
  while (!pending.empty()) {
    pending_folder current = std::move(pending.back());
    pending.pop_back();
    // Leaving the subtrees walked since this folder's parent was entered.
    while (ancestors.size() > current.depth) {
      *ancestors.back() = false;
      ancestors.pop_back();
    }

    detail::folder_reader reader(current.path);
    if (!reader.is_open()) continue;
    struct stat st {};
    if (::fstat(reader.fd(), &st) != 0) continue;
    const auto [seen, first_entry] = entered.try_emplace(folder_id{st.st_dev, st.st_ino}, true);
    if (!first_entry) {
      if (seen->second) {
        cycle_met = true;
        continue;
      }
      if (cycle_met) continue;
      seen->second = true;
    }
    ancestors.push_back(&seen->second);

    std::uint64_t count = 0;
    sub_folders.clear();
    while (const dirent* entry = reader.next()) {
      auto kind = reader.kind_of(*entry);
      if (kind == detail::entry_kind::regular) {
        if (detail::is_supported_name(entry->d_name)) ++count;
      } else if (kind == detail::entry_kind::folder) {
        sub_folders.push_back(current.path / entry->d_name);
      }
    }

    if (count > 0) {
      FolderInfo info;
      info.path = platform::path_text(current.path);
      auto rest = platform::strip_components(current.path, root);
      info.relative_path = (!rest || rest->empty()) ? std::string(".") : platform::path_text(*rest);
      info.name = platform::display_name(current.path);
      info.image_count = count;
      out.push_back(std::move(info));
    }

    for (auto it = sub_folders.rbegin(); it != sub_folders.rend(); ++it)
      pending.push_back({std::move(*it), ancestors.size()});
  }
}

void sort_by_name(std::vector<FileInfo>& files) {
  // std::string compares as unsigned bytes (char_traits<char>), which is UTF-8 code point order.
  std::stable_sort(files.begin(), files.end(), [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
}

void sort_by_relative_path(std::vector<FolderInfo>& folders) {
  std::stable_sort(folders.begin(), folders.end(),
                   [](const FolderInfo& a, const FolderInfo& b) { return a.relative_path < b.relative_path; });
}

std::string serialize_file_info(const FileInfo& info) {
  nlohmann::ordered_json j;
  j["path"] = info.path;
  j["name"] = info.name;
  j["size"] = info.size;
  return detail::dump(j);
}

std::string serialize_folder_info(const FolderInfo& info) {
  nlohmann::ordered_json j;
  j["path"] = info.path;
  j["relative_path"] = info.relative_path;
  j["name"] = info.name;
  j["image_count"] = info.image_count;
  return detail::dump(j);
}

std::string serialize_file_infos(const std::vector<FileInfo>& files) {
  return detail::serialize_list(files, [](const FileInfo& f) { return serialize_file_info(f); });
}

std::string serialize_folder_infos(const std::vector<FolderInfo>& folders) {
  return detail::serialize_list(folders, [](const FolderInfo& f) { return serialize_folder_info(f); });
}

}  // namespace commands
