#pragma once
// The process-wide job state shared by both jobs and the three steering commands. Every access is
// one sequentially consistent load or store of one byte; there is no lock.
#include <atomic>
#include <cstdint>

namespace commands {

enum class ProcessingState : std::uint8_t { Running = 0, Paused = 1, Cancelled = 2 };

inline std::atomic<std::uint8_t> IS_PROCESSING{0};
inline std::atomic<std::uint8_t> PROCESSING_STATE{static_cast<std::uint8_t>(ProcessingState::Running)};

bool is_processing();
void set_processing(bool processing);
ProcessingState processing_state();
void set_processing_state(ProcessingState state);

// Steering: only while a job runs, store the order then write its line ("Processing paused",
// "Processing resumed", "Processing cancelled"). Nothing happens otherwise.
void pause_upscaling();
void resume_upscaling();
void cancel_upscaling();

}  // namespace commands
