#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/path_text.hpp"

extern char** environ;

namespace platform {
namespace detail {

// Closes a descriptor once, on every path out.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : m_fd(fd) {}
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }
  int get() const { return m_fd; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

class spawn_actions {
 public:
  spawn_actions() { m_error = posix_spawn_file_actions_init(&m_actions); }
  spawn_actions(const spawn_actions&) = delete;
  spawn_actions& operator=(const spawn_actions&) = delete;
  ~spawn_actions() {
    if (m_error == 0) posix_spawn_file_actions_destroy(&m_actions);
  }
  int init_error() const { return m_error; }
  posix_spawn_file_actions_t* get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions{};
  int m_error = 0;
};

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A NUL would end the text early: the child would get another program or argument.
bool has_nul_text(const std::string& program, const std::vector<std::string>& args) {
  if (has_nul(program)) return true;
  for (const auto& arg : args)
    if (has_nul(arg)) return true;
  return false;
}

// Children of run_captured that have not been reaped, so that the application can end them when it
// ends itself instead of leaving them running. Once it ends, no child may start: a worker between
// two files would otherwise start the next one just before the process exits.
std::mutex running_mutex;
std::set<pid_t> running;
bool ending = false;

// Waits for one child, retrying on interruption. The child leaves the registry before it is reaped,
// so its number can never be signalled after the system has given it to another process.
int wait_child(pid_t pid, int& status) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  {
    std::lock_guard lock(running_mutex);
    running.erase(pid);
  }
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace detail

result<process_output> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args) {
  const std::string program_text = program.string();
  if (detail::has_nul_text(program_text, args)) return fail(os_error_text(EINVAL));
  // Close-on-exec pipes: a child started at the same time by another thread must not inherit the
  // write ends, or this reader would never see the end of the stream.
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  detail::unique_fd out_read(out_pipe[0]);
  detail::unique_fd out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  detail::unique_fd err_read(err_pipe[0]);
  detail::unique_fd err_write(err_pipe[1]);

  detail::spawn_actions actions;
  if (actions.init_error() != 0) return fail(os_error_text(actions.init_error()));
  int rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
  if (rc != 0) return fail(os_error_text(rc));

  auto argv = detail::make_argv(program_text, args);
  pid_t pid = -1;
  {
    std::lock_guard lock(detail::running_mutex);
    if (detail::ending) {
      rc = ECANCELED;
    } else {
      rc = ::posix_spawn(&pid, program_text.c_str(), actions.get(), nullptr, argv.data(), environ);
      if (rc == 0) detail::running.insert(pid);
    }
  }
  out_write.reset();
  err_write.reset();
  if (rc != 0) return fail(os_error_text(rc));

  process_output output;
  // Both streams are drained together so a child filling one pipe never blocks on it.
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&output.standard_output, &output.standard_error};
  int open_count = 2;
  int read_error = 0;
  char buffer[65536];
  while (open_count > 0) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (n < 0 && read_error == 0) read_error = errno;
        fds[i].fd = -1;
        --open_count;
      }
    }
    if (read_error != 0) break;
  }
  out_read.reset();
  err_read.reset();

  // The child is always reaped, even when reading failed.
  int status = 0;
  const int wait_error = detail::wait_child(pid, status);
  if (read_error != 0) return fail(os_error_text(read_error));
  if (wait_error != 0) return fail(os_error_text(wait_error));
  if (WIFEXITED(status)) {
    output.exited = true;
    output.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    output.exited = false;
    output.signal = WTERMSIG(status);
  }
  return output;
}

void kill_running_children() {
  std::lock_guard lock(detail::running_mutex);
  detail::ending = true;
  for (pid_t pid : detail::running) ::kill(pid, SIGKILL);
}

result<> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  if (detail::has_nul_text(program, args)) return fail(os_error_text(EINVAL));
  auto argv = detail::make_argv(program, args);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));
  // A detached reaper collects the exit status so no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    detail::wait_child(pid, status);
  }).detach();
  return {};
}

}  // namespace platform
