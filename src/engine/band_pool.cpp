#include "engine/band_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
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

class pool {
 public:
  explicit pool(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) m_threads.emplace_back([this] { serve(); });
  }

  std::size_t parallelism() const { return m_threads.size() + 1; }

  void run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0) return;
    auto job = std::make_shared<batch>();
    job->task = &task;
    job->count = count;
    if (count > 1 && !m_threads.empty()) {
      const std::lock_guard lock(m_mutex);
      m_queue.push_back(job);
      m_wake.notify_all();
    }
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
        m_wake.wait(lock, [&] { return !m_queue.empty(); });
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

  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<batch>> m_queue;
};

pool& shared_pool() {
  // Never destroyed: a job thread may still be encoding while the process exits, and idle workers
  // simply end with the process.
  static pool* const instance = new pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
  return *instance;
}

}  // namespace

std::size_t band_parallelism() { return shared_pool().parallelism(); }

void run_bands(std::size_t count, const std::function<void(std::size_t)>& task) { shared_pool().run(count, task); }

}  // namespace engine::detail
