#include "engine/band_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

using engine::detail::run_bands;

TEST(band_pool, runs_every_band_exactly_once) {
  EXPECT_GE(engine::detail::band_parallelism(), 1u);
  for (std::size_t count : {0u, 1u, 2u, 7u, 64u, 1000u}) {
    SCOPED_TRACE(count);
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
  EXPECT_EQ(finished.load(), 15);
  // The pool is still whole afterwards.
  std::atomic<int> again{0};
  run_bands(8, [&](std::size_t) { again.fetch_add(1); });
  EXPECT_EQ(again.load(), 8);
}

}  // namespace
