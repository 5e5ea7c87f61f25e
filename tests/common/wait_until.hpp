#pragma once
// Waiting for a state instead of sleeping a guessed time, so tests hold on a loaded machine.
#include <chrono>
#include <thread>

namespace test_files {

// Waits until `pred` holds (polling); false after the time-out.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test_files
