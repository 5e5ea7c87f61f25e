/*
 * Keeps the answer-once rule of a command call. A moved-from call holds a null flag, so it never
 * answers.
 */
#include "shell/shell.hpp"

namespace shell {

invoke_call::invoke_call(std::string command, nlohmann::json args, std::shared_ptr<call_responder> responder,
                         bool raw_bytes)
    : m_command(std::move(command)),
      m_args(std::move(args)),
      m_responder(std::move(responder)),
      m_answered(std::make_shared<std::atomic<bool>>(false)),
      m_raw_bytes(raw_bytes) {}

void invoke_call::resolve_json(std::string json_text) {
  // exchange returns the old value, so only the first resolve or reject on any thread sees false
  // and reaches the responder.
  if (m_answered && !m_answered->exchange(true) && m_responder) m_responder->resolve_json(std::move(json_text));
}

void invoke_call::reject(std::string message) {
  if (m_answered && !m_answered->exchange(true) && m_responder) m_responder->reject(std::move(message));
}

bool invoke_call::answered() const { return m_answered && m_answered->load(); }

std::string not_found_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not found";
  return text;
}

// An empty name fails, so "app:ready" passes and "app ready" fails at the space.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace shell
