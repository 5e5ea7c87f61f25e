// start_upscaling: the single-file job over the request's list of paths, in order.
#include <filesystem>
#include <string>

#include "commands/job_events.hpp"
#include "commands/job_requests.hpp"
#include "commands/job_state.hpp"
#include "commands/job_steps.hpp"
#include "commands/log_lines.hpp"
#include "commands/task_commands.hpp"
#include "engine/upscale_run.hpp"
#include "platform/path_text.hpp"

namespace commands {

task start_upscaling(shell::invoke_call call, app_ptr app) {
  // Arguments are read before any state changes, so a bad request is rejected without ever marking
  // processing as running.
  auto read = read_upscale_options_arg(call);
  if (!read) {
    call.reject(std::move(read.error()));
    co_return;
  }
  const UpscaleOptions options = std::move(*read);

  write_stdout_line("Upscaling started with options: " + debug_text(options));
  set_processing_state(ProcessingState::Running);
  set_processing(true);
  // Every later path calls flag.clear() before it answers the call.
  processing_flag_guard flag;

  const std::filesystem::path output_dir(options.output_path);
  // The output folder has to exist before the first file is written; if it cannot be made, the job
  // is rejected.
  if (auto made = create_dir_all(output_dir); !made) {
    flag.clear();
    call.reject(std::move(made.error()));
    co_return;
  }

  engine::UpscaleJob job;
  job.output_dir = output_dir;
  job.naming_pattern = options.naming_pattern;
  job.output_format = options.output_format;
  job.scale = options.scale;

  const std::uint64_t total = options.files.size();
  job_counts counts;
  std::uint64_t skipped = 0;

  for (std::uint64_t i = 0; i < total; ++i) {
    if (!co_await continue_before_next_file()) {
      // A cancel before file i skips that file and every later one: with 10 files and a cancel
      // before index 3, skipped is 7.
      skipped = total - i;
      write_stdout_line("Processing cancelled. Skipped " + std::to_string(skipped) + " files.");
      break;
    }
    const std::string& entry = options.files[i];
    const std::string name = platform::display_name(std::filesystem::path(entry));

    // Progress carries the index of the file about to start, so the first event reports 0 of
    // total.
    UpscaleProgress progress{name, i, total, progress_percentage(i, total)};
    // A failed emit aborts the job: the call is rejected and no complete event is sent.
    if (auto sent = app->emit(PROGRESS_EVENT, serialize_progress(progress)); !sent) {
      flag.clear();
      call.reject(std::move(sent.error()));
      co_return;
    }

    // The engine receives a file number starting at 1; the outcome and the display name go to
    // account_result, which updates counts.
    account_result(engine::upscale_image_file(job, entry, i + 1), name, counts);
  }

  flag.clear();
  UpscaleComplete complete{counts.success, counts.failed, skipped, std::nullopt};
  if (auto sent = app->emit(COMPLETE_EVENT, serialize_complete(complete)); !sent) {
    call.reject(std::move(sent.error()));
    co_return;
  }
  call.resolve_null();
}

}  // namespace commands
