#pragma once
// Calls a facility's command as a page would and captures its answer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "bridge/facility.hpp"
#include "support/eventually.hpp"

namespace korvel::test {

// What a command answered: a value, or an error.
struct Reply {
  bool ok = false;
  bridge::Json value;  // the value or the error
};

// Holds the one answer to a call; it may come from any thread.
class AnswerSlot {
 public:
  AnswerSlot() : state_(std::make_shared<State>()) {}

  bridge::Resolver resolver() const {
    return bridge::Resolver([state = state_](bridge::Answer answer) {
      {
        std::lock_guard lock(state->mutex);
        state->answer = std::move(answer);
      }
      state->changed.notify_all();
    });
  }
  // The answer, once one has come.
  std::optional<bridge::Answer> answer() const {
    std::lock_guard lock(state_->mutex);
    return state_->answer;
  }
  // Waits up to `patience` for the answer: a bound for a hung test, never a
  // measure of speed.
  std::optional<bridge::Answer> wait(std::chrono::milliseconds patience = kPatience) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, patience, [&] { return state_->answer.has_value(); });
    return state_->answer;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bridge::Answer> answer;
  };
  std::shared_ptr<State> state_;
};

// A call of `command` from the page in `window` (whose web view has the same label).
inline bridge::Call page_call(const bridge::Facility& facility, std::string_view command,
                              bridge::Json args = bridge::Json::object(),
                              std::string window = "main") {
  bridge::Call call;
  call.command = "plugin:" + std::string(facility.prefix()) + "|" + std::string(command);
  call.body = std::move(args);
  call.label = std::move(window);
  return call;
}

inline Reply reply_of(const bridge::Answer& answer) {
  if (!answer) return Reply{false, answer.error()};
  if (const auto* json = std::get_if<bridge::Json>(&*answer)) return Reply{true, *json};
  ADD_FAILURE() << "answered with bytes";
  return Reply{true, nullptr};
}

// Calls `command` as the page in `window` would and returns its answer,
// waiting for one that comes later; nullopt (and a failure) when none came.
inline std::optional<Reply> call(bridge::Facility& facility, std::string_view command,
                                 bridge::Json args = bridge::Json::object(),
                                 std::string window = "main") {
  AnswerSlot slot;
  facility.handle(command, page_call(facility, command, std::move(args), std::move(window)),
                  slot.resolver());
  auto answer = slot.wait();
  if (!answer) {
    ADD_FAILURE() << command << " was not answered";
    return std::nullopt;
  }
  return reply_of(*answer);
}

// The value a command answered with; a failure when it failed.
inline bridge::Json value_of(bridge::Facility& facility, std::string_view command,
                             bridge::Json args = bridge::Json::object(),
                             std::string window = "main") {
  auto got = call(facility, command, std::move(args), std::move(window));
  if (!got) return nullptr;
  EXPECT_TRUE(got->ok) << command << ": " << got->value.dump();
  return got->value;
}

// The error a command answered with; a failure when it succeeded.
inline bridge::Json error_of(bridge::Facility& facility, std::string_view command,
                             bridge::Json args = bridge::Json::object(),
                             std::string window = "main") {
  auto got = call(facility, command, std::move(args), std::move(window));
  if (!got) return nullptr;
  EXPECT_FALSE(got->ok) << command << ": " << got->value.dump();
  return got->value;
}

}  // namespace korvel::test
