#pragma once
// The one way back to a page for what the bridge sends it: the answers to
// its calls and its channels' messages. An answer given while its call's
// message is being handled goes back with that message (see MessageReply);
// everything else becomes a script, batched per page load in the outbox and
// evaluated through PageLoads on the UI thread, so it reaches only the load
// it is meant for, in the order it was sent.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/command.hpp"
#include "bridge/message_reply.hpp"
#include "bridge/outbox.hpp"
#include "bridge/page_loads.hpp"
#include "platform/application.hpp"

namespace korvel::bridge {

// Runs a script in one page load of the window `label`, on any thread.
using ScriptSink =
    std::function<void(const std::string& label, std::uint64_t load, std::string script)>;

class AnswerRoute {
 public:
  // The program's route: scripts are posted through `app` and evaluated
  // through `loads`. Both must outlive this.
  AnswerRoute(platform::Application& app, PageLoads& loads);
  // A route without windows: each script goes to `sink` at once, on the
  // thread that sent it, unbatched. Tests and fuzzing drive the bridge so.
  explicit AnswerRoute(ScriptSink sink);

  // Any thread: runs `script` in load `load` of the page of window `label`.
  void evaluate(const std::string& label, std::uint64_t load, std::string script);
  // Any thread: the answer to a call, with its message where it can go so,
  // and otherwise as a script.
  void answer(const std::string& label, std::uint64_t load, std::uint32_t callback,
              std::uint32_t error, const Answer& answer);

  // UI thread: runs `handle_message` as the handling of one message from
  // load `load` of window `label`; returns the answer that goes back with
  // the message (the transport's text), if one was given meanwhile.
  std::optional<std::string> handle(const std::string& label, std::uint64_t load,
                                    const std::function<void()>& handle_message);

 private:
  platform::Application* app_ = nullptr;
  PageLoads* loads_ = nullptr;
  ScriptSink sink_;
  std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
  MessageReply replies_{outbox_};
};

}  // namespace korvel::bridge
