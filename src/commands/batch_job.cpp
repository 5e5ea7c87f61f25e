// start_batch_upscaling: every supported image of the chosen folders, results mirrored below the
// output base, oversized files counted and passed over.
#include "commands/batch_job.hpp"

#include "commands/job_events.hpp"
#include "commands/job_requests.hpp"
#include "commands/job_state.hpp"
#include "commands/job_steps.hpp"
#include "commands/listings.hpp"
#include "commands/log_lines.hpp"
#include "commands/task_commands.hpp"
#include "engine/upscale_run.hpp"
#include "platform/path_text.hpp"

namespace commands {

namespace detail {

// An empty result means "no subfolder": item_output_dir then writes the folder's results straight
// into the output base.
std::filesystem::path relative_dir(const std::filesystem::path& folder, const std::filesystem::path& parent) {
  auto rest = platform::strip_components(folder, parent);
  // Results never leave the output base: a rest with a root would replace it (an empty parent
  // keeps absolute paths whole), and a ".." would climb out of it.
  if (!rest || rest->has_root_path()) return {};
  // Every component is checked, so a ".." anywhere in the remainder sends the folder to the base.
  for (const auto& component : *rest)
    if (component == "..") return {};
  return *rest;
}

}  // namespace detail

std::vector<BatchItem> build_work_list(const std::filesystem::path& parent, const std::vector<std::string>& folders) {
  std::vector<BatchItem> items;
  for (const std::string& text : folders) {
    // A text with a NUL is skipped before any path is made from it.
    if (platform::has_nul(text)) continue;
    const std::filesystem::path folder(text);
    // Computed once per folder and shared by all of that folder's items.
    const std::filesystem::path rel_dir = detail::relative_dir(folder, parent);
    std::error_code ec;
    // The error_code overloads never throw: a folder that cannot be listed is passed over, and a
    // failed step ends that folder's listing while keeping the entries already collected.
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) continue;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::filesystem::path file_path = folder / it->path().filename();
      std::error_code status_ec;
      // is_regular_file follows symlinks; a status error counts as "not a file". Subfolders are
      // not entered.
      if (!std::filesystem::is_regular_file(file_path, status_ec)) continue;
      if (!is_supported_image(file_path)) continue;
      items.push_back({file_path, rel_dir});
    }
  }
  return items;
}

std::filesystem::path item_output_dir(const std::filesystem::path& output_base, const BatchItem& item) {
  if (item.rel_dir.empty()) return output_base;
  return output_base / item.rel_dir;
}

task start_batch_upscaling(shell::invoke_call call, app_ptr app) {
  auto read = read_batch_upscale_options_arg(call);
  // Bad options are refused before the processing state or flag is touched.
  if (!read) {
    call.reject(std::move(read.error()));
    co_return;
  }
  const BatchUpscaleOptions options = std::move(*read);

  write_stdout_line("Batch upscaling started with options: " + debug_text(options));
  set_processing_state(ProcessingState::Running);
  set_processing(true);
  // Every exit below calls flag.clear() before answering the call.
  processing_flag_guard flag;

  const std::filesystem::path output_base(options.output_path);
  const std::vector<BatchItem> items = build_work_list(std::filesystem::path(options.parent_folder), options.folders);
  // Fixed up front, so progress positions count oversized files as well.
  const std::uint64_t total = items.size();
  job_counts counts;
  std::int32_t oversized = 0;
  std::uint64_t skipped = 0;

  for (std::uint64_t i = 0; i < total; ++i) {
    if (!co_await continue_before_next_file()) {
      // Counts the current file and all after it: with total 10 and cancelling at i = 3, skipped
      // is 7.
      skipped = total - i;
      write_stdout_line("Batch processing cancelled. Skipped " + std::to_string(skipped) + " files.");
      break;
    }
    const BatchItem& item = items[i];
    const std::string name = platform::display_name(item.file_path);

    // An oversized file still sends a progress event, so the page's position advances, and it is
    // counted in `oversized`, not `skipped`.
    if (!is_within_size_limit(item.file_path)) {
      ++oversized;
      write_stdout_line("Skipped oversized file: " + name + " (exceeds " + std::to_string(50) + "MB limit)");
      UpscaleProgress progress{name + " (サイズ超過)", i, total, progress_percentage(i, total)};
      if (auto sent = app->emit(PROGRESS_EVENT, serialize_progress(progress)); !sent) {
        flag.clear();
        call.reject(std::move(sent.error()));
        co_return;
      }
      continue;
    }

    engine::UpscaleJob job;
    job.output_dir = item_output_dir(output_base, item);
    job.naming_pattern = options.naming_pattern;
    job.output_format = options.output_format;
    job.scale = options.scale;

    // Created per item; one failure ends the whole batch with a rejection.
    if (auto made = create_dir_all(job.output_dir); !made) {
      flag.clear();
      call.reject(std::move(made.error()));
      co_return;
    }

    UpscaleProgress progress{name, i, total, progress_percentage(i, total)};
    if (auto sent = app->emit(PROGRESS_EVENT, serialize_progress(progress)); !sent) {
      flag.clear();
      call.reject(std::move(sent.error()));
      co_return;
    }

    // The file's position is passed one-based; account_result adds the outcome to `counts`.
    account_result(engine::upscale_image_file(job, item.file_path.native(), i + 1), name, counts);
  }

  flag.clear();
  UpscaleComplete complete{counts.success, counts.failed, skipped, oversized};
  // Sent after the loop, whether it ran out or was cancelled; only if it is delivered is the call
  // resolved with null.
  if (auto sent = app->emit(COMPLETE_EVENT, serialize_complete(complete)); !sent) {
    call.reject(std::move(sent.error()));
    co_return;
  }
  call.resolve_null();
}

}  // namespace commands
