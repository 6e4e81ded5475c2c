/*
 * Lets an answer travel back with the message that asked for it: handle() publishes a record on
 * its own stack through a thread-local pointer, and offer(), when called on that thread during the
 * callback, fills in the record's text.
 */
#include "bridge/message_reply.hpp"

#include <utility>

#include "bridge/answer_script.hpp"

namespace korvel::bridge {
namespace {

// The message this thread is handling. Answers from other threads find none.
struct Handling {
  const MessageReply* owner;
  const std::string& label;
  std::uint64_t load;
  std::optional<std::string> text;
};
thread_local Handling* handling = nullptr;

}  // namespace

std::optional<std::string> MessageReply::handle(const std::string& label, std::uint64_t load,
                                                const std::function<void()>& handle_message) {
  Handling current{this, label, load, std::nullopt};
  Handling* outer = std::exchange(handling, &current);
  // Runs on an exception too, so the pointer never outlasts its record, and a nested handling
  // gives the outer one back.
  struct Restore {
    Handling* outer;
    ~Restore() { handling = outer; }
  } restore{outer};
  handle_message();
  return std::move(current.text);
}

bool MessageReply::offer(const std::string& label, std::uint64_t load, std::uint32_t callback,
                         std::uint32_t error, const Answer& answer) {
  Handling* h = handling;
  // A message carries one text, so a second answer is refused.
  if (h == nullptr || h->owner != this || h->text || h->label != label || h->load != load ||
      !outbox_->empty())
    return false;
  h->text = answer_reply(callback, error, answer);
  return true;
}

}  // namespace korvel::bridge
