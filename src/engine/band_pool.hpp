#pragma once
// One set of worker threads, one per core, made on first use and shared by every encode that splits
// an image into bands. The caller works on its own bands too, so a band that starts more bands from
// a pool thread cannot deadlock, and a pool that the system gave no threads still runs every band.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace engine::detail {

// Bands an encode splits an image into: one per core, however many workers the system granted, so
// that the bytes of a file never depend on it.
std::size_t band_parallelism();

// Rows per band for an image `height` rows tall: one band per core, none shorter than `min_rows`.
std::uint32_t rows_per_band(std::uint32_t height, std::uint32_t min_rows);

// Runs task(0) ... task(count - 1) on the pool and the calling thread; returns when all have ended.
// The first exception a task throws is rethrown here, after the others have ended.
void run_bands(std::size_t count, const std::function<void(std::size_t)>& task);

// How the pool starts one worker. Like the std::thread constructor it throws when the system
// refuses the thread; the pool then goes on with the workers it has.
using thread_starter = std::thread (*)(std::function<void()> body);

// For tests, while no bands run: ends the shared pool's workers. The next use makes the pool again
// and starts its workers with `start`.
void remake_band_pool(thread_starter start);

}  // namespace engine::detail
