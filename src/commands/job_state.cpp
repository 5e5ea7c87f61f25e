/*
 * Typed accessors over the two shared bytes, plus one helper through which pause, resume and
 * cancel first check that a job is running.
 */
#include "commands/job_state.hpp"

#include "commands/log_lines.hpp"

namespace commands {

// Any nonzero byte counts as processing; set_processing stores 1 or 0.
bool is_processing() { return IS_PROCESSING.load(std::memory_order_seq_cst) != 0; }

void set_processing(bool processing) {
  IS_PROCESSING.store(processing ? 1 : 0, std::memory_order_seq_cst);
}

ProcessingState processing_state() {
  return static_cast<ProcessingState>(PROCESSING_STATE.load(std::memory_order_seq_cst));
}

void set_processing_state(ProcessingState state) {
  PROCESSING_STATE.store(static_cast<std::uint8_t>(state), std::memory_order_seq_cst);
}

namespace detail {

void steer(ProcessingState state, const char* line) {
  // The job flag is read first, so steering while no job runs leaves the stored state unchanged
  // and writes no line.
  if (!is_processing()) return;
  set_processing_state(state);
  write_stdout_line(line);
}

}  // namespace detail

void pause_upscaling() { detail::steer(ProcessingState::Paused, "Processing paused"); }
void resume_upscaling() { detail::steer(ProcessingState::Running, "Processing resumed"); }
void cancel_upscaling() { detail::steer(ProcessingState::Cancelled, "Processing cancelled"); }

}  // namespace commands
