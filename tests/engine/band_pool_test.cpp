/*
 * Tests run_bands on the shared band pool. Every index runs exactly once, bands started from a
 * band finish, and a throwing band is reported only after the others end, leaving the pool usable.
 * A pool rebuilt with a thread starter that refuses some starts still encodes images to the same
 * bytes. remake_band_pool takes the start function, so the last test swaps in a refusing starter
 * and restores the plain one at the end.
 */
#include "engine/band_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/image_codec.hpp"
#include "fixtures.hpp"

namespace {

using engine::detail::run_bands;

TEST(band_pool, runs_every_band_exactly_once) {
  EXPECT_GE(engine::detail::band_parallelism(), 1u);
  // A count of zero checks that an empty run returns without calling the band.
  for (std::size_t count : {0u, 1u, 2u, 7u, 64u, 1000u}) {
    SCOPED_TRACE(count);
    // Atomics are needed because bands run on several threads at once.
    std::vector<std::atomic<int>> runs(count);
    run_bands(count, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "band " << i;
  }
}

TEST(band_pool, bands_started_from_a_band_finish) {
  // Every outer band starts its own bands on the same pool: with all workers busy in the outer
  // bands, the inner ones must still run, on their callers if nowhere else.
  const std::size_t outer = 4 * engine::detail::band_parallelism();
  std::atomic<int> inner_runs{0};
  run_bands(outer, [&](std::size_t) { run_bands(5, [&](std::size_t) { inner_runs.fetch_add(1); }); });
  EXPECT_EQ(inner_runs.load(), static_cast<int>(outer * 5));
}

TEST(band_pool, a_failing_band_is_reported_after_the_others_end) {
  std::atomic<int> finished{0};
  try {
    run_bands(16, [&](std::size_t i) {
      if (i == 3) throw std::runtime_error("band 3 failed");
      finished.fetch_add(1);
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "band 3 failed");
  }
  // 15 is the 16 bands minus band 3, so all the other bands ran before the exception reached the
  // caller.
  EXPECT_EQ(finished.load(), 15);
  // The pool is still whole afterwards.
  std::atomic<int> again{0};
  run_bands(8, [&](std::size_t) { again.fetch_add(1); });
  EXPECT_EQ(again.load(), 8);
}

// Like a system at its process limit: the first `granted` threads start, every later one is refused.
std::atomic<int> granted{0};
std::atomic<int> started{0};
std::thread refusing_start(std::function<void()> body) {
  // With granted at 2, the first two starts succeed and the third throws the EAGAIN error a thread
  // creation raises at a process limit.
  if (started.load() >= granted.load()) throw std::system_error(EAGAIN, std::generic_category(), "pthread_create");
  ++started;
  return std::thread(std::move(body));
}
std::thread plain_start(std::function<void()> body) { return std::thread(std::move(body)); }

TEST(band_pool, refused_threads_leave_a_smaller_pool_and_the_same_bytes) {
  using engine::image_format;
  const struct {
    const char* name;
    image_format format;
    engine::image_buffer image;
  } cases[] = {
      {"small PNG", image_format::png, engine_test::make_image(64, 64)},
      {"small JPEG", image_format::jpeg, engine_test::make_image(64, 64)},
      {"band PNG", image_format::png, engine_test::make_image(1024, 1100)},
      {"band JPEG", image_format::jpeg, engine_test::make_image(1100, 1024)},
  };
  // The reference bytes come from a pool that is not starved of threads.
  engine::detail::remake_band_pool(&plain_start);
  std::vector<std::vector<std::uint8_t>> expected;
  for (const auto& c : cases) {
    auto bytes = engine::encode_image(c.format, c.image);
    ASSERT_TRUE(bytes) << c.name << ": " << bytes.error();
    expected.push_back(std::move(*bytes));
  }

  // The Nth start fails, for every N up to one past the pool's full size.
  const int workers = static_cast<int>(engine::detail::band_parallelism()) - 1;
  // With a parallelism of 4, workers is 3 and refused_from runs from 1 to 5: from no start granted
  // up to the fifth start failing, which is never reached.
  for (int refused_from = 1; refused_from <= workers + 2; ++refused_from) {
    SCOPED_TRACE("the start of thread " + std::to_string(refused_from) + " fails");
    granted = refused_from - 1;
    started = 0;
    engine::detail::remake_band_pool(&refusing_start);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name);
      std::optional<result<std::vector<std::uint8_t>>> bytes;
      ASSERT_NO_THROW(bytes = engine::encode_image(cases[i].format, cases[i].image));
      ASSERT_TRUE(*bytes) << bytes->error();
      EXPECT_TRUE(**bytes == expected[i]) << "the bytes depend on the threads granted";
    }
    // The pool starts one thread per granted start until it has its full count of workers: granted
    // 4 with 3 workers gives 3.
    EXPECT_EQ(started.load(), std::min(refused_from - 1, workers));
    std::vector<std::atomic<int>> runs(50);
    // Even with no threads granted, 50 bands must each still run once.
    run_bands(runs.size(), [&](std::size_t b) { runs[b].fetch_add(1); });
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
  }
  // The plain starter is put back so later tests in this process get a full pool.
  engine::detail::remake_band_pool(&plain_start);
}

}  // namespace
