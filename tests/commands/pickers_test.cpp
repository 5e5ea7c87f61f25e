/*
 * Tests the four picker commands. Each one opens a file or folder dialog, then repeatedly checks a
 * DialogAnswerSlot on a picker_clock: a first sleep of 100 ms, then sleeps of 50 ms, giving up
 * once more than 300,000 whole milliseconds have passed. The fake_clock lets a test set how far
 * time moves on each sleep and answer the dialog inside a chosen sleep, so every run is exact and
 * takes no real time. The Pickers fixture spawns a command on the fake app's executor with that
 * clock and collects its answer through a recording responder. The last test runs two commands on
 * the real clock instead.
 */
#include "commands/pickers.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using shell::dialog_entry;
using test_support::answer;
using test_support::fake_app;
using test_support::recording_responder;
using test_support::temp_dir;
using test_support::write_file;

// A clock that moves only when the command sleeps: each sleep advances it by the next scripted
// step (or by the requested duration once the script is used up) and then runs the hook, which
// can answer the dialog "during" that sleep.
class fake_clock : public commands::picker_clock {
 public:
  // Each call counts as one time test; the tests expect the read count to equal one read at the
  // start plus one per sleep.
  std::chrono::steady_clock::duration now() override {
    std::lock_guard lock(m_mutex);
    ++m_reads;
    return m_now;
  }
  // Records the requested duration, moves the clock, then runs the hook with this sleep's
  // zero-based index. The hook is copied under the lock and called after the lock is released, so
  // an answer function runs without m_mutex held.
  asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    std::function<void(std::size_t)> hook;
    std::size_t index = 0;
    {
      std::lock_guard lock(m_mutex);
      index = m_sleeps.size();
      m_sleeps.push_back(duration);
      // A scripted step replaces the requested duration. With the script {100ms, 300'000ms}, the
      // second sleep moves time by 300,000 ms although the command asked for 50 ms.
      m_now += index < m_script.size() ? m_script[index] : std::chrono::steady_clock::duration(duration);
      hook = m_hook;
    }
    if (hook) hook(index);
    // Resumes through the executor rather than inline, so handlers already queued there run before
    // the command checks again.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }

  // Steps apply to sleeps by index; sleeps past the end of the script fall back to their requested
  // duration.
  void script(std::vector<std::chrono::steady_clock::duration> steps) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(steps);
  }
  // Replaces any earlier hook; it runs once per sleep, after the clock has moved.
  void on_sleep(std::function<void(std::size_t index)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
  }
  // Returns a copy of every requested duration in order, which tests compare against the 100 ms
  // then 50 ms pattern.
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
  }
  int reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
  }

 private:
  // Guards every field, since the command runs on the app's executor while the test thread calls
  // sleeps() and reads().
  mutable std::mutex m_mutex;
  // An arbitrary start, so that only differences matter.
  std::chrono::steady_clock::duration m_now = 98765s + 432109876ns;
  std::vector<std::chrono::steady_clock::duration> m_script;
  std::vector<std::chrono::milliseconds> m_sleeps;
  std::function<void(std::size_t)> m_hook;
  int m_reads = 0;
};

using clocked_task = commands::task (*)(shell::invoke_call, commands::app_ptr, std::shared_ptr<commands::picker_clock>);

// The dialog kind decides which answer call dismisses the dialog and which timeout text is
// expected.
enum class pick { files, folder };

// Ties a command name to its coroutine factory, which takes the clock as a parameter, and to its
// dialog kind.
struct picker_case {
  std::string command;
  clocked_task fn;
  pick kind;
};

// Of the four commands under test, only select_files opens a file dialog; the other three open a
// folder dialog.
const picker_case SELECT_FILES{"select_files", commands::select_files, pick::files};
const picker_case SELECT_FOLDER_IMAGES{"select_folder_images", commands::select_folder_images, pick::folder};
const picker_case SELECT_OUTPUT_FOLDER{"select_output_folder", commands::select_output_folder, pick::folder};
const picker_case SELECT_PARENT_FOLDER{"select_parent_folder", commands::select_parent_folder, pick::folder};

// A dialog entry with a file system path and an empty URL.
dialog_entry path_entry(const fs::path& p) { return dialog_entry{p, ""}; }
// A dialog entry with no path, only URL text; every picker answers such an entry with Invalid
// path.
dialog_entry url_entry(std::string url) { return dialog_entry{std::nullopt, std::move(url)}; }

// Each test gets a fresh fake app, fake clock and temporary folder. Tests that loop over commands
// replace m_clock before each run, because start hands the current clock to the command and an old
// clock still holds its time, sleeps and reads.
class Pickers : public testing::Test {
 protected:
  // Starts the command on the fake clock; the dialog is answered during sleep number `at` (0 is
  // the first, 100 ms sleep) with `answer_fn`.
  std::shared_ptr<recording_responder> start(const picker_case& c, std::size_t at, std::function<void()> answer_fn) {
    // The hook fires only on sleep number at. An index the command never reaches, such as 99 or
    // 1,000,000, or a null answer_fn leaves the dialog unanswered, so the command times out.
    m_clock->on_sleep([at, answer_fn](std::size_t index) {
      if (index == at && answer_fn) answer_fn();
    });
    auto responder = std::make_shared<recording_responder>();
    shell::invoke_call call(c.command, json::object(), responder);
    // Detached, so the result reaches the test only through the responder; start may return before
    // the command has answered.
    asio::co_spawn(m_app->executor(), c.fn(std::move(call), m_app, m_clock), asio::detached);
    return responder;
  }
  answer run(const picker_case& c, std::size_t at, std::function<void()> answer_fn) {
    // The 60 s bound is real time; the fake clock never waits.
    auto got = start(c, at, std::move(answer_fn))->wait(60s);
    EXPECT_TRUE(got.has_value()) << c.command << " did not answer";
    // A missing answer becomes a rejected placeholder, so the assertions that follow fail plainly
    // instead of reading an empty optional.
    return got.value_or(answer{false, "<no answer>"});
  }
  // std::nullopt stands for a dismissed dialog. The EXPECT inside checks that answer_files_now
  // succeeds at the moment the hook fires.
  std::function<void()> files(std::optional<std::vector<dialog_entry>> entries) {
    return [this, entries] { EXPECT_TRUE(m_app->fake_dialog_plugin().answer_files_now(entries)); };
  }
  std::function<void()> folder(std::optional<dialog_entry> entry) {
    return [this, entry] { EXPECT_TRUE(m_app->fake_dialog_plugin().answer_folder_now(entry)); };
  }
  // Dismissal uses the answer call that matches the kind of dialog the command opened.
  std::function<void()> dismiss(const picker_case& c) {
    return c.kind == pick::files ? files(std::nullopt) : folder(std::nullopt);
  }

  std::shared_ptr<fake_app> m_app = std::make_shared<fake_app>();
  std::shared_ptr<fake_clock> m_clock = std::make_shared<fake_clock>();
  temp_dir m_dir;
};

// --- the slot and its callbacks --------------------------------------------------------------

TEST(DialogAnswerSlot, CallbacksStoreOnceAndLetGo) {
  // A slot starts as Waiting. After on_files_chosen the use count is back to 1, which shows the
  // callback kept no reference to the slot. The URL entry is stored unchanged, with no path.
  auto slot = std::make_shared<commands::DialogAnswerSlot>();
  EXPECT_EQ(slot->load().state, commands::dialog_state::Waiting);
  commands::on_files_chosen(slot, std::vector<dialog_entry>{path_entry("/a"), url_entry("x://y")});
  EXPECT_EQ(slot.use_count(), 1);
  auto got = slot->load();
  EXPECT_EQ(got.state, commands::dialog_state::Chosen);
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].path, fs::path("/a"));
  EXPECT_FALSE(got.entries[1].path.has_value());

  auto folder_slot = std::make_shared<commands::DialogAnswerSlot>();
  // A folder callback with no entry marks the slot as Dismissed rather than Chosen.
  commands::on_folder_chosen(folder_slot, std::nullopt);
  EXPECT_EQ(folder_slot->load().state, commands::dialog_state::Dismissed);
  EXPECT_EQ(folder_slot.use_count(), 1);
}

// --- dismiss ---------------------------------------------------------------------------------

TEST_F(Pickers, DismissAnswersEmptyArrayOrEmptyText) {
  struct dismiss_case {
    picker_case c;
    std::string expected;
  };
  // On dismissal, the two pickers that return file lists answer an empty JSON array, and the two
  // folder path pickers answer an empty JSON string.
  for (const auto& d : std::vector<dismiss_case>{{SELECT_FILES, "[]"},
                                                 {SELECT_FOLDER_IMAGES, "[]"},
                                                 {SELECT_OUTPUT_FOLDER, "\"\""},
                                                 {SELECT_PARENT_FOLDER, "\"\""}}) {
    SCOPED_TRACE(d.c.command);
    // A fresh clock per command, so each run counts its sleeps and reads from zero.
    m_clock = std::make_shared<fake_clock>();
    // Dismissed during the third sleep, at 200 ms of fake time (100 + 50 + 50).
    answer a = run(d.c, 2, dismiss(d.c));
    EXPECT_TRUE(a.resolved);
    EXPECT_EQ(a.text, d.expected);
  }
}

// --- timing of the looks ---------------------------------------------------------------------

TEST_F(Pickers, ChoiceWithinTheFirst100MsIsAnsweredAtTheFirstLook) {
  write_file(m_dir / "a.png", "abc");
  // Answered inside sleep 0, so the first check after the 100 ms sleep finds the choice and no 50
  // ms sleep follows.
  answer a = run(SELECT_FILES, 0, files(std::vector<dialog_entry>{path_entry(m_dir / "a.png")}));
  ASSERT_TRUE(a.resolved) << a.text;
  // Each file appears as path, name and size in bytes; the content "abc" gives a size of 3.
  EXPECT_EQ(a.text, R"([{"path":)" + json((m_dir / "a.png").string()).dump() + R"(,"name":"a.png","size":3}])");
  EXPECT_EQ(m_clock->sleeps(), (std::vector<std::chrono::milliseconds>{100ms}));
  EXPECT_EQ(m_clock->reads(), 2);  // the start, then one time test
}

TEST_F(Pickers, ChoiceAfterSeveralLooksIsAnsweredAtTheNextLook) {
  // Answered inside sleep 4, at 300 ms of fake time: one 100 ms sleep and four 50 ms sleeps, and 1
  // + 5 = 6 reads.
  answer a = run(SELECT_PARENT_FOLDER, 4, folder(path_entry(m_dir.path())));
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_EQ(a.text, json(m_dir.path().string()).dump());
  EXPECT_EQ(m_clock->sleeps(), (std::vector<std::chrono::milliseconds>{100ms, 50ms, 50ms, 50ms, 50ms}));
  EXPECT_EQ(m_clock->reads(), 6);
}

TEST_F(Pickers, TimeOutAtTheFirstTestPast300000WholeMilliseconds) {
  // Time tests fall at 100, 299,999, 300,000, 300,000.999999 and 300,001 ms: only the last exceeds.
  for (const auto& c : {SELECT_FILES, SELECT_FOLDER_IMAGES, SELECT_OUTPUT_FOLDER, SELECT_PARENT_FOLDER}) {
    SCOPED_TRACE(c.command);
    m_clock = std::make_shared<fake_clock>();
    m_clock->script({100ms, 299'899ms, 1ms, 999'999ns, 1ns});
    // Index 99 is never reached, so no answer arrives and the run ends on the timeout after five
    // sleeps and six reads.
    answer a = run(c, 99, nullptr);
    EXPECT_FALSE(a.resolved);
    // The expected timeout text depends on the dialog kind: a file text for select_files and a
    // folder text for the other three.
    EXPECT_EQ(a.text, c.kind == pick::files ? "ファイル選択ダイアログがタイムアウトしました"
                                            : "フォルダ選択ダイアログがタイムアウトしました");
    EXPECT_EQ(m_clock->sleeps().size(), 5u);
    EXPECT_EQ(m_clock->reads(), 6);
  }
}

TEST_F(Pickers, TimeOutAfterFiveMinutesOfRegularLooks) {
  // With no script, each sleep moves the clock by the amount asked for, so the command's own 100
  // ms and 50 ms steps set the time.
  answer a = run(SELECT_OUTPUT_FOLDER, 1'000'000, nullptr);
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "フォルダ選択ダイアログがタイムアウトしました");
  // 100 ms, then 50 ms steps: the test at exactly 300,000 ms passes, the one at 300,050 ms gives up.
  auto sleeps = m_clock->sleeps();
  // 1 + 5,998 + 1 = 6,000 sleeps: the first sleep, the 50 ms sleeps that reach exactly 300,000 ms,
  // and one more to 300,050 ms.
  EXPECT_EQ(sleeps.size(), 1u + (300'000u - 100u) / 50u + 1u);
}

TEST_F(Pickers, AnswerStoredDuringTheLastSleepIsNotUsed) {
  // The answer lands after the last look before the deadline: the next time test rejects.
  m_clock->script({100ms, 300'000ms});
  answer a = run(SELECT_FILES, 1, files(std::vector<dialog_entry>{path_entry("/x.png")}));
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "ファイル選択ダイアログがタイムアウトしました");
}

TEST_F(Pickers, AnswerAfterTheTimeOutChangesNothing) {
  // The second sleep puts the clock at 300,101 ms, past the deadline, with no answer given.
  m_clock->script({100ms, 300'001ms});
  auto responder = start(SELECT_FOLDER_IMAGES, 99, nullptr);
  auto got = responder->wait(60s);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->text, "フォルダ選択ダイアログがタイムアウトしました");
  // The dialog stays open; closing it now stores into a slot nobody reads.
  EXPECT_TRUE(m_app->fake_dialog_plugin().answer_folder_now(path_entry(m_dir.path())));
  // Still one answer: the late choice never reaches the responder.
  EXPECT_EQ(responder->answer_count(), 1);
  // wait returns the answer already recorded, so a 1 ms bound is enough.
  EXPECT_EQ(responder->wait(1ms)->text, "フォルダ選択ダイアログがタイムアウトしました");
}

// --- answers ---------------------------------------------------------------------------------

TEST_F(Pickers, SelectFilesKeepsTheDialogsOrderWithoutFiltering) {
  write_file(m_dir / "c.png", "c");
  write_file(m_dir / "a.txt", "aa");
  // a.txt grows to 52,428,801 bytes and is reported with that size, kept despite its .txt
  // extension.
  fs::resize_file(m_dir / "a.txt", 52'428'801);
  // gone.png does not exist; it stays in the list with size 0, in the position the dialog gave it.
  std::vector<dialog_entry> chosen{path_entry(m_dir / "c.png"), path_entry(m_dir / "a.txt"),
                                   path_entry(m_dir / "gone.png")};
  answer a = run(SELECT_FILES, 1, files(chosen));
  ASSERT_TRUE(a.resolved) << a.text;
  EXPECT_EQ(a.text, "[" R"({"path":)" + json((m_dir / "c.png").string()).dump() + R"(,"name":"c.png","size":1},)" +
                        R"({"path":)" + json((m_dir / "a.txt").string()).dump() +
                        R"(,"name":"a.txt","size":52428801},)" + R"({"path":)" +
                        json((m_dir / "gone.png").string()).dump() + R"(,"name":"gone.png","size":0}])");
}

TEST_F(Pickers, SelectFilesPathTextOfAnInvalidName) {
  // The name holds a lone 0xFF byte, which is not valid UTF-8.
  write_file(m_dir / "x\xff.png", "12");
  answer a = run(SELECT_FILES, 0, files(std::vector<dialog_entry>{path_entry(m_dir / "x\xff.png")}));
  ASSERT_TRUE(a.resolved) << a.text;
  // In the path text the bad byte turns into the replacement sequence shown, the name falls back
  // to unknown, and the size is still read from the file.
  EXPECT_EQ(a.text, R"([{"path":)" + json(m_dir.path().string() + "/x\xEF\xBF\xBD.png").dump() +
                        R"(,"name":"unknown","size":2}])");
}

TEST_F(Pickers, EntryInUrlFormIsAnInvalidPath) {
  // One URL entry among path entries rejects the whole choice instead of skipping that entry.
  answer a = run(SELECT_FILES, 1,
                 files(std::vector<dialog_entry>{path_entry("/a.png"), url_entry("recent:///x"), path_entry("/b.png")}));
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "Invalid path");
  for (const auto& c : {SELECT_FOLDER_IMAGES, SELECT_OUTPUT_FOLDER, SELECT_PARENT_FOLDER}) {
    SCOPED_TRACE(c.command);
    m_clock = std::make_shared<fake_clock>();
    // Each folder picker rejects a folder answer in URL form the same way.
    answer f = run(c, 1, folder(url_entry("smb://server/share")));
    EXPECT_FALSE(f.resolved);
    EXPECT_EQ(f.text, "Invalid path");
  }
}

TEST_F(Pickers, SelectFolderImagesListsOneLevelInNameOrder) {
  fs::path folder_path = m_dir / "pics";
  write_file(folder_path / "img2.png", "22");
  write_file(folder_path / "img10.png", "1010");
  write_file(folder_path / "B.webp", "b");
  write_file(folder_path / "notes.txt", "");
  write_file(folder_path / "sub" / "deep.png", "");
  // Answered at 200 ms of fake time.
  answer a = run(SELECT_FOLDER_IMAGES, 2, folder(path_entry(folder_path)));
  ASSERT_TRUE(a.resolved) << a.text;
  auto f = [&](const char* n, int size) {
    return R"({"path":)" + json((folder_path / n).string()).dump() + R"(,"name":")" + n + R"(","size":)" +
           std::to_string(size) + "}";
  };
  // Only the top level and only image extensions are listed, so notes.txt and sub/deep.png are
  // left out. Names sort by byte value, so B.webp comes first and img10.png comes before img2.png.
  EXPECT_EQ(a.text, std::string("[") + f("B.webp", 1) + "," + f("img10.png", 4) + "," + f("img2.png", 2) + "]");
}

TEST_F(Pickers, SelectFolderImagesOnAFolderWithOnlySubFoldersOrGone) {
  // The only image lies in a subfolder, so the listing is empty but still resolved. A folder that
  // does not exist also gives an empty array, not an error.
  write_file(m_dir / "only-subs" / "s" / "i.png", "");
  answer a = run(SELECT_FOLDER_IMAGES, 0, folder(path_entry(m_dir / "only-subs")));
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[]");
  m_clock = std::make_shared<fake_clock>();
  a = run(SELECT_FOLDER_IMAGES, 0, folder(path_entry(m_dir / "gone")));
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "[]");
}

TEST_F(Pickers, FolderPathPickersAnswerThePathText) {
  struct path_case {
    fs::path chosen;
    std::string expected;
  };
  // The chosen folder comes back as JSON text without any check that it exists, and an invalid
  // byte becomes the replacement sequence.
  for (const auto& pc : std::vector<path_case>{{"/", "\"/\""},
                                               {m_dir / "gone", json((m_dir / "gone").string()).dump()},
                                               {"/tmp/bad\xff", "\"/tmp/bad\xEF\xBF\xBD\""}}) {
    for (const auto& c : {SELECT_OUTPUT_FOLDER, SELECT_PARENT_FOLDER}) {
      SCOPED_TRACE(c.command + " " + pc.expected);
      m_clock = std::make_shared<fake_clock>();
      answer a = run(c, 0, folder(path_entry(pc.chosen)));
      EXPECT_TRUE(a.resolved);
      EXPECT_EQ(a.text, pc.expected);
    }
  }
}

TEST_F(Pickers, RequestsCarryTheImagesFilterForFilesOnly) {
  // m_app is shared across the loop, so its dialog requests build up in run order.
  for (const auto& c : {SELECT_FILES, SELECT_FOLDER_IMAGES, SELECT_OUTPUT_FOLDER, SELECT_PARENT_FOLDER}) {
    m_clock = std::make_shared<fake_clock>();
    run(c, 0, dismiss(c));
  }
  auto requests = m_app->fake_dialog_plugin().requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(requests[0].files);
  ASSERT_EQ(requests[0].request.filters.size(), 1u);
  EXPECT_EQ(requests[0].request.filters[0].name, "Images");
  // Only the file picker sends a filter, named Images, with four extensions; every folder request
  // has none.
  EXPECT_EQ(requests[0].request.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(requests[i].files);
    EXPECT_TRUE(requests[i].request.filters.empty());
  }
}

// --- the commands on the real clock ----------------------------------------------------------

TEST(PickersOnSteadyClock, AnswerArrivesThroughTheTimer) {
  auto app = std::make_shared<fake_app>();
  temp_dir dir;
  write_file(dir / "a.png", "a");
  // Runs in real time: the answer given after 20 ms is stored before the first check at 100 ms.
  auto responder = test_support::start_task(commands::select_files, "select_files", json::object(), app);
  app->fake_dialog_plugin().answer_files_after(20ms, std::vector<dialog_entry>{path_entry(dir / "a.png")});
  auto got = responder->wait(60s);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->resolved) << got->text;
  EXPECT_EQ(got->text, R"([{"path":)" + json((dir / "a.png").string()).dump() + R"(,"name":"a.png","size":1}])");

  responder = test_support::start_task(commands::select_parent_folder, "select_parent_folder", json::object(), app);
  // 130 ms falls after the first check at 100 ms, so the dismissal is picked up at a later 50 ms
  // check and answers an empty string.
  app->fake_dialog_plugin().answer_folder_after(130ms, std::nullopt);
  got = responder->wait(60s);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->resolved);
  EXPECT_EQ(got->text, "\"\"");
}

}  // namespace
