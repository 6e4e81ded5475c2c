#include "bridge/answer_route.hpp"

#include <utility>

#include "bridge/answer_script.hpp"

namespace korvel::bridge {

AnswerRoute::AnswerRoute(platform::Application& app, PageLoads& loads)
    : app_(&app), loads_(&loads) {}

AnswerRoute::AnswerRoute(ScriptSink sink) : sink_(std::move(sink)) {}

void AnswerRoute::evaluate(const std::string& label, std::uint64_t load, std::string script) {
  if (sink_) return sink_(label, load, std::move(script));
  // Pages are touched only on the UI thread; what piles up for a page before
  // it gets there goes as one script.
  if (!outbox_->add(label, load, script)) return;
  app_->post([loads = loads_, outbox = outbox_] {
    for (auto& [page, batch] : outbox->take())
      loads->evaluate(page.first, page.second, std::move(batch));
  });
}

void AnswerRoute::answer(const std::string& label, std::uint64_t load, std::uint32_t callback,
                         std::uint32_t error, const Answer& answer) {
  if (replies_.offer(label, load, callback, error, answer)) return;
  evaluate(label, load, answer_script(callback, error, answer));
}

std::optional<std::string> AnswerRoute::handle(const std::string& label, std::uint64_t load,
                                               const std::function<void()>& handle_message) {
  return replies_.handle(label, load, handle_message);
}

}  // namespace korvel::bridge
