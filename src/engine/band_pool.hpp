#pragma once
// One set of worker threads, one per core, made on first use and shared by every encode that splits
// an image into bands. The caller works on its own bands too, so a band that starts more bands from
// a pool thread cannot deadlock.
#include <cstddef>
#include <functional>

namespace engine::detail {

// Threads that may work at once on one call of run_bands: the workers and the caller.
std::size_t band_parallelism();

// Runs task(0) ... task(count - 1) on the pool and the calling thread; returns when all have ended.
// The first exception a task throws is rethrown here, after the others have ended.
void run_bands(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace engine::detail
