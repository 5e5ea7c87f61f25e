/*
 * Checks that spawn_command_task gives every call exactly one answer, whatever the task does. A
 * thrown standard exception or a thrown foreign value becomes an "Internal error" rejection. A
 * task that ends silently is rejected with the command's name, and an answer given before a throw
 * stands. The command, the arguments and the bytes flag reach the task unchanged.
 */
#include "commands/task_spawn.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

using namespace std::chrono_literals;

// The co_return makes these functions coroutines, so each throw happens inside a coroutine body.
commands::task throws_at_once(shell::invoke_call, commands::app_ptr) {
  throw std::runtime_error("boom");
  co_return;
}

commands::task throws_unknown(shell::invoke_call, commands::app_ptr) {
  throw 42;
  co_return;
}

commands::task ends_silently(shell::invoke_call, commands::app_ptr) { co_return; }

// The expected "2" shows that the exception thrown after the answer adds no rejection.
commands::task answers_then_throws(shell::invoke_call call, commands::app_ptr) {
  call.resolve_json("2");
  throw std::runtime_error("late");
  co_return;
}

// Echoes what the task received: command, arguments and the bytes flag.
commands::task echoes(shell::invoke_call call, commands::app_ptr) {
  // ordered_json keeps the key order command, args, raw, so the result can be compared as plain
  // text.
  nlohmann::ordered_json out;
  out["command"] = call.command();
  out["args"] = call.args();
  out["raw"] = call.raw_bytes();
  call.resolve(out);
  co_return;
}

struct spawn_case {
  std::string name;
  commands::task_fn fn;
  bool resolved;
  std::string expected;
};

TEST(spawn_command_task, always_answers_once) {
  const std::vector<spawn_case> cases = {
      {"throws", throws_at_once, false, "Internal error: boom"},
      {"throws_unknown", throws_unknown, false, "Internal error"},
      {"ends_silently", ends_silently, false, "Internal error: some_command ended without an answer"},
      {"answers_then_throws", answers_then_throws, true, "2"},
      {"echoes", echoes, true, R"({"command":"some_command","args":{"a":[1,"x"]},"raw":false})"},
  };
  auto app = std::make_shared<test_support::fake_app>(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto responder = std::make_shared<test_support::recording_responder>();
    shell::invoke_call call("some_command", nlohmann::json::parse(R"({"a":[1,"x"]})"), responder);
    commands::app_ptr handle = app;
    commands::spawn_command_task(c.fn, call, handle);
    auto got = responder->wait(10s);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->resolved, c.resolved);
    EXPECT_EQ(got->text, c.expected);
    // The pause gives a wrongly sent second answer time to arrive before the count is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(responder->answer_count(), 1);
  }
}

TEST(spawn_command_task, keeps_the_bytes_flag) {
  auto app = std::make_shared<test_support::fake_app>(1);
  auto responder = std::make_shared<test_support::recording_responder>();
  // The fourth argument sets the bytes flag, which echoes reports as "raw":true.
  shell::invoke_call call("c", nlohmann::json::object(), responder, true);
  commands::app_ptr handle = app;
  commands::spawn_command_task(echoes, call, handle);
  auto got = responder->wait(10s);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->text, R"({"command":"c","args":{},"raw":true})");
}

}  // namespace
