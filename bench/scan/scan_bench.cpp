// Side-by-side timing: scan_folders_recursive against `find PARENT -type f` on one generated tree
// of 100,000 files in 5,000 folders, and engine::read_image_header over 10,000 image files.
// Usage: bench_scan [work folder]   (default: a fresh folder under /tmp, removed afterwards)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "commands/listings.hpp"
#include "commands/task_commands.hpp"
#include "engine/image_header.hpp"

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// The tree has 50 top folders, each holding 99 sub folders, and every folder gets 20 files.
constexpr int TOP_FOLDERS = 50;
constexpr int SUB_FOLDERS = 99;  // 50 + 50 * 99 = 5,000 folders
constexpr int FILES_PER_FOLDER = 20;
constexpr int HEADER_FILES = 10'000;
// With an odd count of 7, the median is the single middle time, at sorted index 3.
constexpr int ROUNDS = 7;

// Turns the command's asynchronous answer into a blocking call: wait() returns only after
// resolve_json or reject has stored an answer.
class waiting_responder : public shell::call_responder {
 public:
  void resolve_json(std::string json_text) override { done(true, std::move(json_text)); }
  void reject(std::string message) override { done(false, std::move(message)); }
  std::pair<bool, std::string> wait() {
    std::unique_lock lock(m_mutex);
    // The predicate covers both a spurious wakeup and an answer stored before wait() began.
    m_cv.wait(lock, [&] { return m_answer.has_value(); });
    return *m_answer;
  }

 private:
  // The answer is stored under the lock before the notify, so a waiter that wakes always finds it.
  void done(bool ok, std::string text) {
    std::lock_guard lock(m_mutex);
    m_answer.emplace(ok, std::move(text));
    m_cv.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::optional<std::pair<bool, std::string>> m_answer;
};

// Every picker is answered at once with nothing picked.
class no_dialog : public shell::dialog_plugin {
 public:
  void pick_files(shell::dialog_request, std::function<void(std::optional<std::vector<shell::dialog_entry>>)> cb) override {
    cb(std::nullopt);
  }
  void pick_folder(shell::dialog_request, std::function<void(std::optional<shell::dialog_entry>)> cb) override {
    cb(std::nullopt);
  }
};

// Sent events are dropped, and tasks run on a pool of two threads.
class bench_app : public shell::app_handle {
 public:
  result<> emit(std::string_view, std::string) override { return {}; }
  shell::dialog_plugin& dialog() override { return m_dialog; }
  asio::any_io_executor executor() override { return m_pool.get_executor(); }
  // Joining the pool means no task is still running once the app handle is destroyed.
  ~bench_app() override { m_pool.join(); }

 private:
  asio::thread_pool m_pool{2};
  no_dialog m_dialog;
};

// Creates an empty file, or empties an existing one. A failed open is ignored.
void touch(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
}

void make_tree(const fs::path& root) {
  // File i takes names[i % 10], so of the 20 files in a folder, 16 carry .png, .PNG, .jpg, .jpeg
  // or .webp and 4 carry .txt or .gif.
  static const char* const names[] = {".png", ".PNG", ".jpg", ".jpeg", ".webp", ".txt", ".png", ".jpg", ".gif", ".png"};
  auto fill = [](const fs::path& folder) {
    fs::create_directories(folder);
    for (int i = 0; i < FILES_PER_FOLDER; ++i) touch(folder / ("file" + std::to_string(i) + names[i % 10]));
  };
  for (int t = 0; t < TOP_FOLDERS; ++t) {
    fs::path top = root / ("top" + std::to_string(t));
    fill(top);
    // Sub folder names contain a space, for example "top0/sub 0".
    for (int s = 0; s < SUB_FOLDERS; ++s) fill(top / ("sub " + std::to_string(s)));
  }
}

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a program with its standard output thrown away and waits for it.
int run_quiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptor 1 is reopened on /dev/null, while its standard error stays as it is.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0], so bare names such as "find" and "convert" work.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Gives -1 when spawning failed and also when the child did not exit normally, for example when
  // a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the call with a parentPath argument, starts the command coroutine detached on the app's
// pool, and blocks until the responder holds the answer.
std::pair<bool, std::string> scan(const std::shared_ptr<bench_app>& app, const fs::path& root) {
  auto responder = std::make_shared<waiting_responder>();
  shell::invoke_call call("scan_folders_recursive", nlohmann::json{{"parentPath", root.string()}}, responder);
  asio::co_spawn(app->executor(), commands::scan_folders_recursive(std::move(call), app), asio::detached);
  return responder->wait();
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument, the work folder is a fresh one under the temporary directory, named with
  // this process id, and it is removed at the end.
  bool own_dir = argc < 2;
  fs::path work = own_dir ? fs::temp_directory_path() / ("vz-bench-scan-" + std::to_string(::getpid())) : fs::path(argv[1]);
  fs::path tree = work / "tree";
  fs::path headers = work / "headers";
  fs::create_directories(work);

  auto start = clock_type::now();
  make_tree(tree);
  // 50 × (99 + 1) = 5,000 folders and 5,000 × 20 = 100,000 files.
  std::printf("tree: %d folders, %d files, made in %.0f ms\n", TOP_FOLDERS * (SUB_FOLDERS + 1),
              TOP_FOLDERS * (SUB_FOLDERS + 1) * FILES_PER_FOLDER, ms_since(start));

  auto app = std::make_shared<bench_app>();
  // Warm the page cache for both sides.
  auto warm = scan(app, tree);
  run_quiet({"find", tree.string(), "-type", "f"});
  if (!warm.first) {
    std::fprintf(stderr, "scan failed: %s\n", warm.second.c_str());
    return 1;
  }
  // Only this warm-up answer is checked for success; the timed rounds below ignore theirs.
  std::printf("scan answer: %zu bytes of JSON\n", warm.second.size());

  std::vector<double> scan_ms, find_ms, walk_ms;
  for (int round = 0; round < ROUNDS; ++round) {
    start = clock_type::now();
    scan(app, tree);
    scan_ms.push_back(ms_since(start));

    start = clock_type::now();
    std::vector<commands::FolderInfo> folders;
    // The walk alone, with no JSON, separates the walk's cost from the rest of the command.
    commands::collect_image_folders(tree, tree, folders);
    walk_ms.push_back(ms_since(start));

    start = clock_type::now();
    run_quiet({"find", tree.string(), "-type", "f"});
    find_ms.push_back(ms_since(start));
  }
  double s = median(scan_ms), f = median(find_ms);
  std::printf("scan_folders_recursive (whole command, JSON included): median %.1f ms over %d rounds\n", s, ROUNDS);
  std::printf("collect_image_folders (walk only):                     median %.1f ms\n", median(walk_ms));
  std::printf("find PARENT -type f (process start included):          median %.1f ms\n", f);
  // A ratio above 1 means the command took longer than find.
  std::printf("ratio scan / find: %.2f\n", s / f);

  // Header reads: 10,000 files, a third each PNG, JPEG and WebP, made once by ImageMagick.
  fs::create_directories(headers);
  const char* const kinds[] = {"png", "jpg", "webp"};
  for (const char* k : kinds) {
    std::string out = (headers / (std::string("seed.") + k)).string();
    // One 640×480 fixture is made per kind; a spawn failure or a nonzero exit ends the program.
    if (run_quiet({"convert", "-size", "640x480", "plasma:", out}) != 0) {
      std::fprintf(stderr, "ImageMagick convert is needed to make the header fixtures\n");
      return 1;
    }
  }
  std::vector<fs::path> files;
  for (int i = 0; i < HEADER_FILES; ++i) {
    const char* k = kinds[i % 3];
    fs::path p = headers / ("img" + std::to_string(i) + "." + k);
    // Every file of a kind is a copy of its seed, and overwriting lets a rerun into the same
    // folder succeed.
    fs::copy_file(headers / (std::string("seed.") + k), p, fs::copy_options::overwrite_existing);
    files.push_back(p);
  }
  // An untimed pass, so that every round reads from the cache.
  for (const auto& p : files) (void)engine::read_image_header(p);  // warm
  std::vector<double> header_ms;
  int failures = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    start = clock_type::now();
    for (const auto& p : files) {
      auto size = engine::read_image_header(p);
      // Failures add up over all 7 rounds, so one bad file counts 7 times.
      if (!size || size->width != 640 || size->height != 480) ++failures;
    }
    header_ms.push_back(ms_since(start));
  }
  double h = median(header_ms);
  // The per-file figure is h × 1000 / 10,000: for example, 50 ms gives 5.0 µs per file.
  std::printf("read_image_header over %d files: median %.1f ms (%.1f us per file), %d failures\n", HEADER_FILES, h,
              h * 1000.0 / HEADER_FILES, failures);

  if (own_dir) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing at exit.
    fs::remove_all(work, ec);
  }
  // The exit status is 1 if any header read failed in any round.
  return failures == 0 ? 0 : 1;
}
