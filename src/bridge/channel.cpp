#include "bridge/channel.hpp"

#include <charconv>

#include "bridge/answer_script.hpp"

namespace korvel::bridge {

struct Channel::State {
  std::shared_ptr<ChannelHub> hub;
  std::uint32_t id = 0;
  std::string label;
  std::uint64_t load = 0;
  std::mutex mutex;
  std::uint32_t next_index = 0;
  bool closed = false;
};

Channel::Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::uint32_t Channel::id() const { return state_->id; }

void Channel::send(Json message) const { deliver(Body(std::move(message))); }
void Channel::send_bytes(Bytes bytes) const { deliver(Body(std::move(bytes))); }

void Channel::deliver(Body body) const {
  // Held until the item has been handed to the route, so concurrent senders hand items over in
  // index order.
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return;
  const auto index = state_->next_index++;
  auto& hub = *state_->hub;
  std::string inline_value;
  std::size_t size = 0;
  if (const auto* json = std::get_if<Json>(&body)) {
    inline_value = script_json(*json);
    // JSON is measured as script text, bytes by their raw count, although base64 later turns every
    // 3 bytes into 4 characters.
    size = inline_value.size();
  } else {
    size = std::get<Bytes>(body).size();
  }
  // A message of exactly the limit still goes inline: with a limit of 10, size 10 is embedded and
  // 11 is held.
  if (size > hub.inline_limit_) {
    const auto held = hub.hold(*state_, std::move(body));
    hub.deliver(*state_,
                "{index: " + std::to_string(index) + ", fetch: " + std::to_string(held) + "}");
    return;
  }
  // Encoded only now, so bytes that went to the store were not turned into base64 for nothing.
  if (const auto* bytes = std::get_if<Bytes>(&body)) inline_value = array_buffer_expression(*bytes);
  hub.deliver(*state_, "{index: " + std::to_string(index) + ", message: " + inline_value + "}");
}

void Channel::close() const {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return;
  state_->closed = true;
  // The index is not advanced: after messages 0 and 1 the end item carries 2, the number of
  // messages sent. A second close does nothing.
  state_->hub->deliver(*state_, "{index: " + std::to_string(state_->next_index) + ", end: true}");
}

ChannelHub::ChannelHub(std::size_t inline_limit) : inline_limit_(inline_limit) {}

void ChannelHub::set_route(std::shared_ptr<AnswerRoute> route) {
  std::lock_guard lock(route_mutex_);
  route_ = std::move(route);
}

Channel ChannelHub::open(std::shared_ptr<ChannelHub> hub, std::uint32_t id, const Call& call) {
  auto state = std::make_shared<Channel::State>();
  state->hub = std::move(hub);
  state->id = id;
  state->label = call.label;
  state->load = call.load;
  return Channel(std::move(state));
}

void ChannelHub::deliver(const Channel::State& channel, std::string item) {
  std::shared_ptr<AnswerRoute> route;
  {
    std::lock_guard lock(route_mutex_);
    route = route_;
  }
  if (!route) return;
  route->evaluate(channel.label, channel.load,
                  "window.__BRIDGE_INTERNALS__.channelDeliver(" + std::to_string(channel.id) +
                      ", " + item + ")");
}

std::uint32_t ChannelHub::hold(const Channel::State& channel, Body body) {
  std::lock_guard lock(store_mutex_);
  auto id = next_held_++;
  while (id == 0 || held_.contains(id)) id = next_held_++;
  held_.emplace(id, Held{channel.label, channel.load, std::move(body)});
  return id;
}

bool ChannelHub::handle(std::string_view command, const Call& call, const Resolver& resolver) {
  if (command != "fetch") return false;
  auto id = read_arg<std::uint32_t>(call.args(), "id", command);
  if (!id) {
    resolver.reject(id.error());
    return true;
  }
  std::optional<Body> body;
  {
    std::lock_guard lock(store_mutex_);
    auto found = held_.find(*id);
    // Only the page the message was sent to may have it.
    if (found != held_.end() && found->second.label == call.label &&
        found->second.load == call.load) {
      body = std::move(found->second.body);
      held_.erase(found);
    }
  }
  if (!body) {
    resolver.reject(std::string(kDataNotFound));
    return true;
  }
  resolver.answer(std::move(*body));
  return true;
}

void ChannelHub::discard(std::string_view label) {
  std::lock_guard lock(store_mutex_);
  std::erase_if(held_, [&](const auto& entry) { return entry.second.label == label; });
}

std::size_t ChannelHub::held_count() const {
  std::lock_guard lock(store_mutex_);
  return held_.size();
}

std::expected<std::uint32_t, std::string> parse_channel_arg(const Json& value) {
  if (!value.is_string()) return std::unexpected(std::string(kInvalidChannelString));
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelArgPrefix))
    return std::unexpected(std::string(kInvalidChannelString));
  const std::string_view digits = std::string_view(text).substr(kChannelArgPrefix.size());
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole rest must be digits that fit 32 bits. After the prefix, "12" gives 12, while "12x"
  // stops early, "4294967296" overflows and "-1" or nothing has no digits to read; these fail
  // alike.
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size())
    return std::unexpected(std::string(kInvalidChannelId));
  return id;
}

std::expected<Channel, std::string> read_channel_arg(const Json& args, std::string_view key,
                                                     std::string_view command, const Call& call,
                                                     const std::shared_ptr<ChannelHub>& hub) {
  // Checked first because `at` below throws when the key is absent.
  if (!args.is_object() || !args.contains(key))
    return std::unexpected(missing_key_text(command, key));
  auto id = parse_channel_arg(args.at(key));
  if (!id) return std::unexpected(id.error());
  // The channel takes labels and load from `call`, so its messages go to the page that passed the
  // argument.
  return ChannelHub::open(hub, *id, call);
}

}  // namespace korvel::bridge
