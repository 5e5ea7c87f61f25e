/*
 * Tests the listing commands end to end through run_task. run_task calls a command with JSON
 * arguments against a fake_app and returns whether it resolved, together with its answer text.
 * get_file_info flattens the given files and one level of the given folders into supported images
 * sorted by name bytes. scan_folders_recursive lists every folder below a parent that holds
 * images, sorted by relative path bytes. open_folder starts xdg-open from PATH. Expected answers
 * are built as compact JSON with a fixed key order and compared as exact text, and argument errors
 * are compared against their full message.
 */
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/task_commands.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::answer;
using test_support::fake_app;
using test_support::run_task;
using test_support::temp_dir;
using test_support::write_file;

// Every test gets its own fake_app and temporary folder. p() turns a path relative to that folder
// into the absolute text sent to the commands.
class ListingCommands : public testing::Test {
 protected:
  answer get_file_info(json paths) {
    return run_task(commands::get_file_info, "get_file_info", json{{"paths", std::move(paths)}}, m_app);
  }
  answer scan(json parent) {
    return run_task(commands::scan_folders_recursive, "scan_folders_recursive", json{{"parentPath", std::move(parent)}},
                    m_app);
  }
  std::string p(const fs::path& rel) const { return (m_dir / rel).string(); }

  std::shared_ptr<fake_app> m_app = std::make_shared<fake_app>();
  temp_dir m_dir;
};

// Builds the expected compact record with keys in the order path, name, size. json(...).dump()
// quotes and escapes the strings as the command's output does.
std::string file_json(const std::string& path, const std::string& name, std::uint64_t size) {
  return R"({"path":)" + json(path).dump() + R"(,"name":)" + json(name).dump() + R"(,"size":)" +
         std::to_string(size) + "}";
}

// Same as file_json for folder records, with keys in the order path, relative_path, name,
// image_count.
std::string folder_json(const std::string& path, const std::string& rel, const std::string& name,
                        std::uint64_t count) {
  return R"({"path":)" + json(path).dump() + R"(,"relative_path":)" + json(rel).dump() + R"(,"name":)" +
         json(name).dump() + R"(,"image_count":)" + std::to_string(count) + "}";
}

// --- get_file_info ---------------------------------------------------------------------------

TEST_F(ListingCommands, GetFileInfoEmptyListAnswersEmptyArray) {
  answer a = get_file_info(json::array());
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[]");
}

// The file is listed twice. The folder listing contributes a path joined from the folder and the
// name. The direct entry keeps its doubled separator exactly as sent. y.txt is dropped because its
// extension is not supported.
TEST_F(ListingCommands, GetFileInfoFolderAndOneOfItsFilesListsItTwice) {
  write_file(m_dir / "f" / "x.png", "1234");
  write_file(m_dir / "f" / "y.txt", "");
  // The text is kept exactly as sent, also when it is not the path the folder listing builds.
  std::string direct = p("f") + "//x.png";
  answer a = get_file_info(json::array({p("f"), direct}));
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_EQ(a.text, "[" + file_json(p("f/x.png"), "x.png", 4) + "," + file_json(direct, "x.png", 4) + "]");
}

// A missing path with a supported extension is still listed, with size 0. The upper-case extension
// is accepted.
TEST_F(ListingCommands, GetFileInfoMissingPngIsListedWithSizeZero) {
  std::string missing = p("gone/photo.PNG");
  answer a = get_file_info(json::array({missing}));
  ASSERT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[" + file_json(missing, "photo.PNG", 0) + "]");
}

// An unsupported existing file, a missing path without an image extension and an empty string each
// contribute nothing.
TEST_F(ListingCommands, GetFileInfoIgnoresUnsupportedFilesAndMissingNonImages) {
  write_file(m_dir / "notes.txt", "text");
  answer a = get_file_info(json::array({p("notes.txt"), p("missing"), ""}));
  ASSERT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[]");
}

// Only one level is read: c.png is a folder, so neither it nor the file inside it is listed.
// Sorting is by bytes, so "A" comes before "a".
TEST_F(ListingCommands, GetFileInfoFolderIsListedOneLevelInNameOrder) {
  write_file(m_dir / "f" / "b.png", "bb");
  write_file(m_dir / "f" / "A.png", "A");
  write_file(m_dir / "f" / "a.png", "aaa");
  write_file(m_dir / "f" / "c.png" / "inside.png", "iiii");
  answer a = get_file_info(json::array({p("f")}));
  ASSERT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[" + file_json(p("f/A.png"), "A.png", 1) + "," + file_json(p("f/a.png"), "a.png", 3) + "," +
                        file_json(p("f/b.png"), "b.png", 2) + "]");
}

// The sort spans all inputs, not each input separately. "B.png" comes first because 'B' sorts
// before 'i'. "img10" comes before "img2" because the character '1' sorts before '2', with no
// numeric ordering.
TEST_F(ListingCommands, GetFileInfoSortsAcrossAllInputs) {
  write_file(m_dir / "f" / "img2.png", "");
  write_file(m_dir / "img10.png", "");
  write_file(m_dir / "B.png", "");
  answer a = get_file_info(json::array({p("f"), p("img10.png"), p("B.png")}));
  ASSERT_TRUE(a.resolved);
  auto names = json::parse(a.text);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0]["name"], "B.png");
  EXPECT_EQ(names[1]["name"], "img10.png");
  EXPECT_EQ(names[2]["name"], "img2.png");
}

// A wrong type, a missing key and a key differing only in case are all rejected with the full
// argument error text.
TEST_F(ListingCommands, GetFileInfoArgumentErrors) {
  struct arg_case {
    json args;
    std::string expected;
  };
  for (const auto& c : std::vector<arg_case>{
           {json{{"paths", "a"}},
            "invalid args `paths` for command `get_file_info`: invalid type: string \"a\", expected a sequence"},
           {json::object(), "invalid args `paths` for command `get_file_info`: command get_file_info missing required "
                            "key paths"},
           {json{{"Paths", json::array()}}, "invalid args `paths` for command `get_file_info`: command get_file_info "
                                            "missing required key paths"},
       }) {
    SCOPED_TRACE(c.args.dump());
    answer a = run_task(commands::get_file_info, "get_file_info", c.args, m_app);
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text, c.expected);
  }
}

// --- scan_folders_recursive ------------------------------------------------------------------

TEST_F(ListingCommands, ScanFindsTheOneFolderWithImages) {
  fs::path root = m_dir / "parent";
  write_file(root / "a" / "readme.txt", "");
  for (const char* n : {"1.png", "2.jpeg", "3.webp"}) write_file(root / "a" / "b" / n, "");
  answer a = scan(root.string());
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_EQ(a.text, "[" + folder_json((root / "a" / "b").string(), "a/b", "b", 3) + "]");
}

// Order is by relative path bytes: '(' (0x28) before '.' (0x2E) before 'a', and "a b" before "a/x"
// because a blank (0x20) sorts before '/' (0x2F). The parent itself is listed as "." under its own
// name, with its 2 images.
TEST_F(ListingCommands, ScanOrdersByRelativePathBytes) {
  fs::path root = m_dir / "parent";
  write_file(root / "r.png", "");
  write_file(root / "r2.jpg", "");
  for (const char* sub : {"a", "a b", "(old)"}) write_file(root / sub / "i.png", "");
  write_file(root / "a" / "x" / "i.png", "");
  answer a = scan(root.string());
  ASSERT_TRUE(a.resolved) << a.text;
  std::string r = root.string();
  EXPECT_EQ(a.text, "[" + folder_json(r + "/(old)", "(old)", "(old)", 1) + "," + folder_json(r, ".", "parent", 2) +
                        "," + folder_json(r + "/a", "a", "a", 1) + "," + folder_json(r + "/a b", "a b", "a b", 1) +
                        "," + folder_json(r + "/a/x", "a/x", "x", 1) + "]");
}

TEST_F(ListingCommands, ScanWithoutImagesAnswersEmptyArray) {
  write_file(m_dir / "parent" / "a" / "notes.txt", "");
  answer a = scan(p("parent"));
  ASSERT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[]");
}

// A file, a missing path, an empty string, a dangling link and a path cut short by a NUL all give
// the same rejection text.
TEST_F(ListingCommands, ScanRejectsWhatIsNotAFolder) {
  write_file(m_dir / "file.png", "");
  fs::create_symlink(m_dir / "nowhere", m_dir / "dangling");
  write_file(m_dir / "pics" / "i.png", "");
  // The system would see only the folder before the NUL.
  const std::string nul = p("pics") + std::string("\0x", 2);
  for (const std::string& parent : {p("file.png"), p("missing"), std::string(), p("dangling"), nul}) {
    SCOPED_TRACE(parent);
    answer a = scan(parent);
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text, "Invalid parent folder");
  }
}

// A parent given as a link is scanned through the link. The record keeps the link's path and name
// rather than the target's.
TEST_F(ListingCommands, ScanThroughALinkToAFolder) {
  write_file(m_dir / "real" / "i.png", "");
  fs::create_directory_symlink(m_dir / "real", m_dir / "link");
  answer a = scan(p("link"));
  ASSERT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[" + folder_json(p("link"), ".", "link", 1) + "]");
}

// A dangling link, a link to itself and a link back to the parent are all passed over. Only the
// parent is listed, and the scan terminates.
TEST_F(ListingCommands, ScanPassesOverBrokenAndLoopingLinks) {
  fs::path root = m_dir / "parent";
  write_file(root / "i.png", "");
  fs::create_symlink(root / "nowhere", root / "dangling");
  fs::create_symlink("loop", root / "loop");
  fs::create_directory_symlink(root, root / "cycle");
  answer a = scan(root.string());
  ASSERT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[" + folder_json(root.string(), ".", "parent", 1) + "]");
}

TEST_F(ListingCommands, ScanArgumentErrors) {
  answer a = run_task(commands::scan_folders_recursive, "scan_folders_recursive", json{{"parentPath", 5}}, m_app);
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text,
            "invalid args `parentPath` for command `scan_folders_recursive`: invalid type: integer `5`, expected a "
            "string");
  // A misspelled key is reported as a missing parentPath.
  a = run_task(commands::scan_folders_recursive, "scan_folders_recursive", json{{"parent_path", "x"}}, m_app);
  EXPECT_EQ(a.text,
            "invalid args `parentPath` for command `scan_folders_recursive`: command scan_folders_recursive missing "
            "required key parentPath");
}

// --- open_folder -----------------------------------------------------------------------------

// Puts a stand-in file manager first on PATH for the life of the object.
class path_override {
 public:
  // Saves the previous PATH and whether it was set, then puts the given folder first. When PATH
  // was unset, the folder becomes the whole PATH.
  explicit path_override(const fs::path& folder) {
    const char* old = std::getenv("PATH");
    m_old = old ? old : "";
    m_had = old != nullptr;
    ::setenv("PATH", (folder.string() + (m_had ? ":" + m_old : "")).c_str(), 1);
  }
  // Restores PATH exactly as it was, unsetting it again when it had not been set.
  ~path_override() {
    if (m_had)
      ::setenv("PATH", m_old.c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  std::string m_old;
  bool m_had = false;
};

// The program signals completion by creating a ".done" marker after writing the record, so reading
// only once the marker exists sees the whole record. It polls 1000 times at 10 ms intervals, about
// ten seconds. When the marker never appears it returns text that makes the comparison fail
// readably.
std::string wait_for_file(const fs::path& path) {
  // The file manager runs detached; wait (bounded) until the stand-in has written its record.
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    if (fs::exists(path.string() + ".done", ec)) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "<never written>";
}

TEST_F(ListingCommands, OpenFolderStartsTheFileManagerWithTheTextAsItsOneArgument) {
  fs::path bin = m_dir / "bin";
  fs::path record = m_dir / "record";
  // The script writes the number of its arguments and then its first argument to the record, and
  // afterwards creates the marker.
  write_file(bin / "xdg-open",
             "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.string() + "'\ntouch '" + record.string() +
                 ".done'\n");
  // owner_all makes the script executable so it can be found and run from PATH.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  path_override env(bin);

  // Not checked for existence; blanks and shell characters reach it untouched.
  const std::string text = "/no/such folder/$(echo hi); 'q' \"d\"";
  answer a = run_task(commands::open_folder, "open_folder", json{{"path", text}}, m_app);
  ASSERT_TRUE(a.resolved) << a.text;
  // A successful start resolves with a null answer.
  EXPECT_EQ(a.text, "null");
  // "1" followed by the text shows the whole path arrived as one argument, with no shell expanding
  // or splitting it.
  EXPECT_EQ(wait_for_file(record), "1\n" + text + "\n");
}

TEST_F(ListingCommands, OpenFolderRejectsWithTheSystemTextWhenTheProgramCannotStart) {
  fs::path bin = m_dir / "empty-bin";
  fs::create_directories(bin);
  // An empty PATH entry list with only a folder that lacks the program.
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", bin.c_str(), 1);
  answer a = run_task(commands::open_folder, "open_folder", json{{"path", p("")}}, m_app);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(a.resolved);
  // When the program cannot be found, the rejection carries the system's message and error number.
  EXPECT_EQ(a.text, "No such file or directory (os error 2)");
}

TEST_F(ListingCommands, OpenFolderArgumentErrors) {
  answer a = run_task(commands::open_folder, "open_folder", json{{"path", nullptr}}, m_app);
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "invalid args `path` for command `open_folder`: invalid type: null, expected a string");
}

}  // namespace
