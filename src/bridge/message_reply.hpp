#pragma once
// Answers that go back with the message that asked for them. An answer given
// while its call's message is being handled needs no script for the page to
// compile and no trip through the loop; it goes that way only while nothing
// sent to the same page earlier still waits in the outbox, so answers keep
// their order, and it reaches only the document that sent the message.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/command.hpp"
#include "bridge/outbox.hpp"

namespace korvel::bridge {

class MessageReply {
 public:
  explicit MessageReply(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}

  // UI thread: runs `handle_message` as the handling of one message from
  // load `load` of window `label`. Returns the answer to send back with the
  // message (the transport's text, see answer_reply), if one was taken.
  std::optional<std::string> handle(const std::string& label, std::uint64_t load,
                                    const std::function<void()>& handle_message);

  // Any thread: the bridge's answer sink. True when the answer was taken to
  // go back with the message being handled on this thread; false when it
  // must go as a script.
  bool offer(const std::string& label, std::uint64_t load, std::uint32_t callback,
             std::uint32_t error, const Answer& answer);

 private:
  std::shared_ptr<Outbox> outbox_;
};

}  // namespace korvel::bridge
