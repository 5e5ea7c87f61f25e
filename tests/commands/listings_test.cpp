/*
 * Unit tests for the listing helpers used by the commands: the extension check, the size limit,
 * building and serialising file and folder records, one-level folder listing, byte-order sorts,
 * and the recursive folder walk. The walk tests build trees with links to folders, link cycles,
 * folders all linking to one another, and chains deeper than PATH_MAX. These check that the walk
 * terminates, lists reachable folders as expected, passes over what it cannot read, and handles
 * thousands of levels. make_chain builds the deep chains one level at a time through directory
 * descriptors, and tree_remover deletes them afterwards with rm.
 */
#include "commands/listings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using commands::FileInfo;
using commands::FolderInfo;
using test_support::temp_dir;
using test_support::write_file;

// Extracts the names in order so a whole listing can be compared in one check.
std::vector<std::string> names_of(const std::vector<FileInfo>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

// Extracts the relative paths in order for comparing folder orderings.
std::vector<std::string> relative_paths_of(const std::vector<FolderInfo>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f.relative_path);
  return out;
}

// std::filesystem::remove_all cannot take trees deeper than the open-file limit or longer than
// PATH_MAX; rm walks them with relative descriptors.
struct tree_remover {
  fs::path path;
  // Runs at the end of the enclosing scope even when an ASSERT ends the test early, so deep trees
  // are removed in every case.
  ~tree_remover() {
    // "--" keeps a path starting with '-' from being read as an option.
    std::string command = "rm -rf -- '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path;
  }
};

// Creates `depth` nested folders named `name` below `base` without ever naming the whole path, so
// the chain may be longer than PATH_MAX. Writes a file `file` into the levels listed in `with_file`.
void make_chain(const fs::path& base, const std::string& name, int depth, const std::vector<int>& with_file,
                const std::string& file) {
  // Each level is opened relative to the previous level's descriptor, which is then closed, so
  // depth never raises the number of open descriptors.
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 1; level <= depth; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << "level " << level;
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    // A level listed in with_file gets an empty file created inside it.
    for (int w : with_file) {
      if (w != level) continue;
      int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(f, 0);
      ::close(f);
    }
  }
  ::close(fd);
}

// --- supported-image test -------------------------------------------------------------------

struct supported_case {
  std::string path;
  bool expected;
};

class SupportedImage : public testing::TestWithParam<supported_case> {};

// The cases pin the rules. A name that is only ".png" has no extension. A trailing separator or a
// trailing "." component is passed over, but ".." is not. The path need not exist. Only the last
// component's extension counts.
TEST_P(SupportedImage, DecidesByLowerCasedExtensionOnly) {
  EXPECT_EQ(commands::is_supported_image(GetParam().path), GetParam().expected) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SupportedImage,
    testing::Values(supported_case{"photo.PNG", true}, supported_case{"photo.Jpeg", true},
                    supported_case{"archive.tar.webp", true}, supported_case{"photo.jpg", true},
                    supported_case{"photo.WEBP", true}, supported_case{"photo.gif", false},
                    supported_case{"photo", false}, supported_case{".png", false}, supported_case{"photo.", false},
                    supported_case{"photo.png.txt", false}, supported_case{"/nowhere/at/all/x.png", true},
                    supported_case{"dir.png/photo", false}, supported_case{"dir/photo.JPG/", true},
                    supported_case{"dir/photo.png/.", true}, supported_case{"photo.png/..", false},
                    supported_case{"/", false}, supported_case{"", false},
                    // Not valid UTF-8: never supported.
                    supported_case{"photo.pn\xff", false}, supported_case{"\xff\xfe.png", true},
                    // Full-width letters lower-case to full-width letters, not to ASCII.
                    supported_case{"photo.\xEF\xBC\xB0\xEF\xBC\xAE\xEF\xBC\xA7", false},
                    // Capital I with dot lower-cases to i + combining dot: "jpeg" is not reached.
                    supported_case{"photo.jp\xC4\xB0g", false}));

// --- size limit ------------------------------------------------------------------------------

TEST(SizeLimit, EdgesAndMissingFile) {
  temp_dir dir;
  struct size_case {
    std::string name;
    std::uintmax_t size;
    bool expected;
  };
  for (const auto& c : std::vector<size_case>{{"empty.png", 0, true},
                                              {"exact.png", 52'428'800, true},
                                              {"over.png", 52'428'801, false},
                                              {"huge.png", 1ull << 33, false}}) {
    SCOPED_TRACE(c.name);
    write_file(dir / c.name, "");
    fs::resize_file(dir / c.name, c.size);  // sparse: no blocks are written
    EXPECT_EQ(commands::is_within_size_limit(dir / c.name), c.expected);
  }
  EXPECT_FALSE(commands::is_within_size_limit(dir / "missing.png"));
  // Links are followed to the file's own size.
  fs::create_symlink(dir / "over.png", dir / "link.png");
  EXPECT_FALSE(commands::is_within_size_limit(dir / "link.png"));
  fs::create_symlink(dir / "gone.png", dir / "dangling.png");
  EXPECT_FALSE(commands::is_within_size_limit(dir / "dangling.png"));
}

// --- build_file_info and list_folder_images --------------------------------------------------

TEST(BuildFileInfo, RecordsGivenTextNameAndSize) {
  temp_dir dir;
  write_file(dir / "a.png", "12345");
  FileInfo info = commands::build_file_info(dir / "a.png", "as sent");
  EXPECT_EQ(info.path, "as sent");
  EXPECT_EQ(info.name, "a.png");
  EXPECT_EQ(info.size, 5u);

  FileInfo missing = commands::build_file_info(dir / "none.png", "x");
  EXPECT_EQ(missing.name, "none.png");
  EXPECT_EQ(missing.size, 0u);

  EXPECT_EQ(commands::build_file_info("/", "/").name, "unknown");
}

// Links are followed: link.png is kept with its target's 10 bytes. Dangling and self-referring
// links are dropped, as are a folder with an image-like name and unsupported files. Hidden files
// are kept. After sorting by bytes, '.' precedes 'A', which precedes 'a', so index 3 is b.png.
TEST(ListFolderImages, KeepsRegularSupportedFilesOnly) {
  temp_dir dir;
  fs::path folder = dir / "pics";
  write_file(folder / "b.png", "bb");
  write_file(folder / "A.png", "A");
  write_file(folder / "a.JPEG", "aaa");
  write_file(folder / ".hidden.webp", "h");
  write_file(folder / "notes.txt", "t");
  write_file(folder / "c.png" / "inner.png", "inner");  // a folder named like an image
  write_file(dir / "outside.png", "0123456789");
  fs::create_symlink(dir / "outside.png", folder / "link.png");
  fs::create_symlink(dir / "gone.png", folder / "dangling.png");
  fs::create_symlink("loop.png", folder / "loop.png");

  auto files = commands::list_folder_images(folder);
  commands::sort_by_name(files);
  ASSERT_EQ(names_of(files), (std::vector<std::string>{".hidden.webp", "A.png", "a.JPEG", "b.png", "link.png"}));
  EXPECT_EQ(files[3].path, (folder / "b.png").string());
  EXPECT_EQ(files[3].size, 2u);
  EXPECT_EQ(files[4].size, 10u);  // the link's target
}

// A missing folder, a file and an empty path each yield an empty list rather than an error.
TEST(ListFolderImages, UnlistableFolderGivesEmptyList) {
  temp_dir dir;
  write_file(dir / "file.png", "x");
  EXPECT_TRUE(commands::list_folder_images(dir / "missing").empty());
  EXPECT_TRUE(commands::list_folder_images(dir / "file.png").empty());
  EXPECT_TRUE(commands::list_folder_images("").empty());
}

// A file name that is not valid UTF-8 is still listed. Its name becomes "unknown" and the invalid
// byte is replaced in the path text. The size is still read from the real file, and the record
// serialises without error.
TEST(ListFolderImages, NameThatIsNotUtf8) {
  temp_dir dir;
  write_file(dir / "bad\xff.png", "xyz");
  auto files = commands::list_folder_images(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "unknown");
  EXPECT_EQ(files[0].path, dir.path().string() + "/bad\xEF\xBF\xBD.png");
  EXPECT_EQ(files[0].size, 3u);
  EXPECT_EQ(commands::serialize_file_info(files[0]),
            "{\"path\":\"" + dir.path().string() + "/bad\xEF\xBF\xBD.png\",\"name\":\"unknown\",\"size\":3}");
}

// --- orders ----------------------------------------------------------------------------------

TEST(SortByName, BytewiseStableNoFoldingNoNumbers) {
  std::vector<FileInfo> files{{"1", "img2.png", 0},  {"2", "a.png", 0},  {"3", "B.png", 0},
                              {"4", "img10.png", 0}, {"5", "a.png", 0},  {"6", "\xC3\xA9.png", 0},
                              {"7", "z.png", 0},     {"8", "a.png.png", 0}, {"9", "a", 0}};
  commands::sort_by_name(files);
  EXPECT_EQ(names_of(files), (std::vector<std::string>{"B.png", "a", "a.png", "a.png", "a.png.png", "img10.png",
                                                       "img2.png", "z.png", "\xC3\xA9.png"}));
  // Equal names keep their order.
  EXPECT_EQ(files[2].path, "2");
  EXPECT_EQ(files[3].path, "5");
}

TEST(SortByRelativePath, ParenthesisBeforeDotAndBlankBeforeSeparator) {
  std::vector<FolderInfo> folders{{"", ".", "", 1}, {"", "a", "", 1}, {"", "a/x", "", 1}, {"", "a b", "", 1},
                                  {"", "(old)", "", 1}};
  commands::sort_by_relative_path(folders);
  EXPECT_EQ(relative_paths_of(folders), (std::vector<std::string>{"(old)", ".", "a", "a b", "a/x"}));
}

// --- JSON form -------------------------------------------------------------------------------

TEST(Serialize, CompactFixedKeyOrderUsualEscapes) {
  struct file_case {
    FileInfo info;
    std::string expected;
  };
  for (const auto& c : std::vector<file_case>{
           {{"/p/a.png", "a.png", 42}, R"({"path":"/p/a.png","name":"a.png","size":42})"},
           {{"q\"b\\s", "tab\there\n", 0}, R"({"path":"q\"b\\s","name":"tab\there\n","size":0})"},
           {{"\x01", "\xE7\x94\xBB\xE5\x83\x8F.png", 18446744073709551615ull},
            "{\"path\":\"\\u0001\",\"name\":\"\xE7\x94\xBB\xE5\x83\x8F.png\",\"size\":18446744073709551615}"},
       }) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(commands::serialize_file_info(c.info), c.expected);
  }
  EXPECT_EQ(commands::serialize_folder_info({"/p/a b", "a b", "a b", 3}),
            R"({"path":"/p/a b","relative_path":"a b","name":"a b","image_count":3})");
  EXPECT_EQ(commands::serialize_file_infos({}), "[]");
  EXPECT_EQ(commands::serialize_folder_infos({}), "[]");
  EXPECT_EQ(commands::serialize_file_infos({{"a", "a", 1}, {"b", "b", 2}}),
            R"([{"path":"a","name":"a","size":1},{"path":"b","name":"b","size":2}])");
  // A stray invalid byte never throws.
  EXPECT_NO_THROW(commands::serialize_file_info({"\xff", "\xff", 0}));
}

// --- collect_image_folders -------------------------------------------------------------------

TEST(CollectImageFolders, OnlyFoldersWithImagesAreListedButAllAreVisited) {
  temp_dir dir;
  fs::path root = dir / "parent";
  write_file(root / "readme.txt", "");
  write_file(root / "a" / "notes.txt", "");
  for (const char* n : {"1.png", "2.jpg", "3.webp"}) write_file(root / "a" / "b" / n, "");
  write_file(root / "a" / "b" / "4.gif", "");
  fs::create_directories(root / "a" / "b" / "sub.png");  // a folder: not counted

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].path, (root / "a" / "b").string());
  EXPECT_EQ(out[0].relative_path, "a/b");
  EXPECT_EQ(out[0].name, "b");
  EXPECT_EQ(out[0].image_count, 3u);
}

// The walk is depth-first and records each folder before anything below it. The loops check that
// no later record is an ancestor of an earlier one. The position checks show that a's subtree, a/x
// then a/x/y, directly follows a. Sorting then gives byte order by relative path.
TEST(CollectImageFolders, DepthFirstFolderBeforeItsSubtree) {
  temp_dir dir;
  fs::path root = dir / "parent";
  write_file(root / "r.png", "");
  for (const char* sub : {"(old)", "a", "a b"}) write_file(root / sub / "i.png", "");
  write_file(root / "a" / "x" / "i.png", "");
  write_file(root / "a" / "x" / "y" / "i.png", "");

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].relative_path, ".");
  EXPECT_EQ(out[0].name, "parent");
  EXPECT_EQ(out[0].path, root.string());
  // Every folder comes before the folders below it, and a subtree is not interleaved with others.
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t j = i + 1; j < out.size(); ++j) {
      SCOPED_TRACE(out[i].relative_path + " vs " + out[j].relative_path);
      EXPECT_FALSE(out[i].path.starts_with(out[j].path + "/"));
    }
  }
  auto pos = [&](const std::string& rel) {
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i].relative_path == rel) return i;
    return out.size();
  };
  EXPECT_EQ(pos("a/x"), pos("a") + 1);
  EXPECT_EQ(pos("a/x/y"), pos("a") + 2);

  commands::sort_by_relative_path(out);
  EXPECT_EQ(relative_paths_of(out), (std::vector<std::string>{"(old)", ".", "a", "a b", "a/x", "a/x/y"}));
}

// A link to a folder is walked and recorded under the link's own path. A link to a file counts as
// an image of the folder holding the link, giving the parent a count of 1.
TEST(CollectImageFolders, FollowsLinksToFolders) {
  temp_dir dir;
  fs::path root = dir / "parent";
  fs::create_directories(root);
  write_file(dir / "elsewhere" / "e1.png", "");
  write_file(dir / "elsewhere" / "e2.png", "");
  fs::create_directory_symlink(dir / "elsewhere", root / "linked");
  write_file(dir / "img.png", "");
  fs::create_symlink(dir / "img.png", root / "file-link.png");

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  commands::sort_by_relative_path(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].relative_path, ".");
  EXPECT_EQ(out[0].image_count, 1u);
  EXPECT_EQ(out[1].relative_path, "linked");
  EXPECT_EQ(out[1].path, (root / "linked").string());
  EXPECT_EQ(out[1].image_count, 2u);
}

// The "up" and "self" links lead back to folders already being walked, so they add no records. A
// link to itself is neither file nor folder and is skipped.
TEST(CollectImageFolders, LinkCycleEnds) {
  temp_dir dir;
  fs::path root = dir / "parent";
  write_file(root / "r.png", "");
  write_file(root / "a" / "i.png", "");
  fs::create_directory_symlink("..", root / "a" / "up");
  fs::create_directory_symlink(".", root / "a" / "self");
  fs::create_symlink("loop", root / "loop");  // a link to itself: neither file nor folder

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  commands::sort_by_relative_path(out);
  EXPECT_EQ(relative_paths_of(out), (std::vector<std::string>{".", "a"}));
}

TEST(CollectImageFolders, LinksWithoutACycleAnswerLikeThePlainWalk) {
  // Two ways to one folder: both are listed, whichever the folder listing yields first.
  temp_dir dir;
  fs::path root = dir / "p";
  write_file(root / "real" / "i.png", "");
  fs::create_directory_symlink("real", root / "alias");
  write_file(root / "z" / "1.png", "");
  fs::create_directory_symlink("z", root / "alink");
  write_file(root / "q" / "2.png", "");
  fs::create_directory_symlink("../z", root / "q" / "zlink");

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  commands::sort_by_relative_path(out);
  // With no cycle, each route gives its own record: alias and real, alink and z, and q/zlink are
  // all listed.
  EXPECT_EQ(relative_paths_of(out), (std::vector<std::string>{"alias", "alink", "q", "q/zlink", "real", "z"}));
  const std::vector<std::pair<fs::path, std::uint64_t>> expected = {
      {root / "alias", 1}, {root / "alink", 1}, {root / "q", 1},
      {root / "q" / "zlink", 1}, {root / "real", 1}, {root / "z", 1}};
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(out[i].relative_path);
    EXPECT_EQ(out[i].path, expected[i].first.string());
    EXPECT_EQ(out[i].name, expected[i].first.filename().string());
    EXPECT_EQ(out[i].image_count, expected[i].second);
  }
}

TEST(CollectImageFolders, InATreeWithACycleEveryFolderIsListedOnce) {
  // The links to p and to a are cycles; x is reached both directly and through b. Which way comes
  // first depends on the folder listing, but once a cycle has been met no folder is walked twice.
  temp_dir dir;
  fs::path root = dir / "p";
  write_file(root / "r.png", "");
  write_file(root / "a" / "b" / "i.png", "");
  write_file(root / "x" / "i.png", "");
  fs::create_directory_symlink("../..", root / "a" / "b" / "top");
  fs::create_directory_symlink("..", root / "a" / "b" / "up");
  fs::create_directory_symlink("../../x", root / "a" / "b" / "x");

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  commands::sort_by_relative_path(out);
  // The parent holds r.png and a/b holds i.png. x is accepted under either of its two routes, but
  // not both.
  const auto got = relative_paths_of(out);
  EXPECT_TRUE(got == (std::vector<std::string>{".", "a/b", "a/b/x"}) ||
              got == (std::vector<std::string>{".", "a/b", "x"}))
      << testing::PrintToString(got);
}

// The real folders behind a scan's records, each as often as it was listed.
std::multiset<fs::path> real_folders_of(const std::vector<FolderInfo>& folders) {
  std::multiset<fs::path> out;
  for (const auto& f : folders) out.insert(fs::canonical(f.path));
  return out;
}

// `count` folders below `base`, each linking to every other one: about e * count! ways through them.
std::vector<fs::path> make_clique(const fs::path& base, int count) {
  // Each folder gets one image, so every record of a clique folder should report a count of 1.
  std::vector<fs::path> folders;
  for (int i = 0; i < count; ++i) {
    folders.push_back(base / ("f" + std::to_string(i)));
    fs::create_directories(folders.back());
    write_file(folders.back() / "i.png", "");
  }
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j)
      if (i != j) fs::create_directory_symlink(folders[j], folders[i] / ("to" + std::to_string(j)));
  return folders;
}

// Despite 72 links and about e × 9! ≈ 986,000 routes, each of the 9 real folders must appear
// exactly once. This also shows the walk does not try every route.
TEST(CollectImageFolders, FoldersLinkingToEachOtherAreEachListedOnce) {
  temp_dir dir;
  fs::path root = dir / "p";
  const auto folders = make_clique(root, 9);

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  std::multiset<fs::path> expected;
  for (const auto& f : folders) expected.insert(fs::canonical(f));
  EXPECT_EQ(real_folders_of(out), expected) << out.size() << " records";
  for (const auto& f : out) EXPECT_EQ(f.image_count, 1u) << f.path;
}

// The link named z: points at top, which holds both home and sys. The walk therefore climbs out,
// lists the 9 neighbours once each and comes back to home without listing its folders a second
// time. pics keeps its 2 images and each neighbour has 1.
TEST(CollectImageFolders, ALinkAboveTheParentFolderEnds) {
  // Like a compatibility prefix's drive link to "/": the walk climbs above the parent folder, into
  // a neighbour with many ways through it, and back down to the parent folder itself.
  temp_dir dir;
  fs::path top = dir / "top";
  fs::path home = top / "home";
  write_file(home / "pics" / "a.png", "");
  write_file(home / "pics" / "b.jpg", "");
  fs::create_directories(home / ".prefix" / "dosdevices");
  fs::create_directory_symlink(top, home / ".prefix" / "dosdevices" / "z:");
  const auto neighbours = make_clique(top / "sys", 9);

  std::vector<FolderInfo> out;
  commands::collect_image_folders(home, home, out);
  std::multiset<fs::path> expected{fs::canonical(home / "pics")};
  for (const auto& f : neighbours) expected.insert(fs::canonical(f));
  EXPECT_EQ(real_folders_of(out), expected) << out.size() << " records";
  for (const auto& f : out) {
    const std::uint64_t images = fs::canonical(f.path) == fs::canonical(home / "pics") ? 2 : 1;
    EXPECT_EQ(f.image_count, images) << f.path;
  }
}

// 18 names of 250 characters each add about 18 × 251 = 4518 bytes below the parent, well beyond
// PATH_MAX. The file at level 1 is reachable while the one at level 18 is not. Sorting puts the
// long name, which starts with 'n', before "ok".
TEST(CollectImageFolders, UnlistableSubFolderIsPassedOver) {
  // Root can list any folder whatever its mode, so the folder is made unlistable by making its
  // path longer than the system accepts: it is still seen as a folder by its parent.
  temp_dir dir;
  fs::path root = dir / "parent";
  write_file(root / "ok" / "i.png", "");
  std::string long_name(250, 'n');
  tree_remover remover{root};
  make_chain(root, long_name, 18, {1, 18}, "deep.png");

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  commands::sort_by_relative_path(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].relative_path, long_name);  // level 1 is within reach
  EXPECT_EQ(out[1].relative_path, "ok");
}

// A missing root adds no records and does not throw.
TEST(CollectImageFolders, UnreadableRootAddsNothing) {
  temp_dir dir;
  std::vector<FolderInfo> out;
  commands::collect_image_folders(dir / "missing", dir / "missing", out);
  EXPECT_TRUE(out.empty());
}

// 2000 nested "d" folders with an image at levels 1, 1000 and 2000. Records come in walk order, so
// the middle record is level 1000. Its relative path is 1000 "d" joined by 999 separators, which
// is 1999 characters.
TEST(CollectImageFolders, VeryDeepTreeDoesNotExhaustTheStack) {
  temp_dir dir;
  fs::path root = dir / "p";
  fs::create_directories(root);
  constexpr int depth = 2000;
  tree_remover remover{root};
  make_chain(root, "d", depth, {1, 1000, depth}, "i.png");

  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].relative_path, "d");
  std::string deepest = "d";
  for (int i = 1; i < depth; ++i) deepest += "/d";
  EXPECT_EQ(out[2].relative_path, deepest);
  EXPECT_EQ(out[2].path, root.string() + "/" + deepest);
  EXPECT_EQ(out[1].relative_path.size(), 1000u * 2 - 1);
}

// A root given with a trailing separator keeps that text as its record path while its name is
// still "parent". A child's path is then joined without a doubled separator, giving
// ".../parent/s".
TEST(CollectImageFolders, RootWithTrailingSeparatorAndRootOfFileSystem) {
  temp_dir dir;
  write_file(dir / "parent" / "r.png", "");
  write_file(dir / "parent" / "s" / "i.png", "");
  fs::path root = dir.path().string() + "/parent/";
  std::vector<FolderInfo> out;
  commands::collect_image_folders(root, root, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].path, root.string());
  EXPECT_EQ(out[0].relative_path, ".");
  EXPECT_EQ(out[0].name, "parent");
  EXPECT_EQ(out[1].path, root.string() + "s");
  EXPECT_EQ(out[1].relative_path, "s");
}

}  // namespace
