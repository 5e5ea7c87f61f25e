#include "engine/band_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace engine::detail {
namespace {

// One call of run_bands: whoever comes first claims the next band.
struct batch {
  const std::function<void(std::size_t)>* task = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t finished = 0;
  std::exception_ptr error;
};

void work_on(batch& b) {
  for (std::size_t i = b.next.fetch_add(1); i < b.count; i = b.next.fetch_add(1)) {
    std::exception_ptr error;
    try {
      (*b.task)(i);
    } catch (...) {
      error = std::current_exception();
    }
    const std::lock_guard lock(b.mutex);
    if (error && !b.error) b.error = error;
    if (++b.finished == b.count) b.all_done.notify_all();
  }
}

// Every band on the calling thread, for when there is no pool to share them with.
void run_here(std::size_t count, const std::function<void(std::size_t)>& task) {
  batch b;
  b.task = &task;
  b.count = count;
  work_on(b);
  if (b.error) std::rethrow_exception(b.error);
}

std::thread start_std_thread(std::function<void()> body) { return std::thread(std::move(body)); }

class pool {
 public:
  pool(std::size_t workers, thread_starter start) noexcept {
    try {
      m_threads.reserve(workers);
      for (std::size_t i = 0; i < workers; ++i) m_threads.push_back(start([this] { serve(); }));
    } catch (...) {
      // The system refused a thread (a process limit, no memory for a stack): the pool works with
      // the threads it was given, none at all included.
    }
  }

  ~pool() {
    {
      const std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }

  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  void run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count <= 1 || m_threads.empty()) return run_here(count, task);
    std::shared_ptr<batch> job;
    try {
      job = std::make_shared<batch>();
      job->task = &task;
      job->count = count;
      const std::lock_guard lock(m_mutex);
      m_queue.push_back(job);
    } catch (const std::bad_alloc&) {
      return run_here(count, task);
    }
    m_wake.notify_all();
    // The caller claims bands like any worker, so it only ever waits for bands already running.
    work_on(*job);
    std::unique_lock lock(job->mutex);
    job->all_done.wait(lock, [&] { return job->finished == job->count; });
    if (job->error) std::rethrow_exception(job->error);
  }

 private:
  void serve() {
    while (true) {
      std::shared_ptr<batch> job;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        job = m_queue.front();
        // Every band claimed: the batch leaves the queue; bands still running end on their own.
        if (job->next.load() >= job->count) {
          m_queue.pop_front();
          continue;
        }
      }
      work_on(*job);
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<batch>> m_queue;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

std::size_t core_count() { return std::max(1u, std::thread::hardware_concurrency()); }

std::mutex shared_mutex;
// Never destroyed: a job thread may still be encoding while the process exits, and idle workers
// simply end with the process.
pool* shared = nullptr;
thread_starter shared_start = &start_std_thread;

// The shared pool, made on first use; nullptr when there is no memory for it.
pool* shared_pool() {
  const std::lock_guard lock(shared_mutex);
  if (shared == nullptr) shared = new (std::nothrow) pool(core_count() - 1, shared_start);
  return shared;
}

}  // namespace

std::size_t band_parallelism() { return core_count(); }

std::uint32_t rows_per_band(std::uint32_t height, std::uint32_t min_rows) {
  const std::uint64_t parallel = band_parallelism();
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(min_rows, (height + parallel - 1) / parallel));
}

void run_bands(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (pool* p = shared_pool()) return p->run(count, task);
  run_here(count, task);
}

void remake_band_pool(thread_starter start) {
  const std::lock_guard lock(shared_mutex);
  delete shared;
  shared = nullptr;
  shared_start = start;
}

}  // namespace engine::detail
