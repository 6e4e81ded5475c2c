#pragma once
// Channels: a command's stream of messages to one page callback, and the
// store of messages too large to hand over inline.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/answer_route.hpp"
#include "bridge/command.hpp"

namespace korvel::bridge {

inline constexpr std::string_view kChannelArgPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelFacility = "__BRIDGE_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRIDGE_CHANNEL__|fetch";
// Messages larger than this (JSON text or bytes) are held for the page to fetch.
inline constexpr std::size_t kChannelInlineLimit = 8 * 1024;

inline constexpr std::string_view kInvalidChannelString = "invalid channel string";
inline constexpr std::string_view kInvalidChannelId = "invalid channel ID";
inline constexpr std::string_view kDataNotFound = "data not found";

class ChannelHub;

// One channel to a page. Copies share the channel; every member may be
// called from any thread.
class Channel {
 public:
  std::uint32_t id() const;
  // Each message reaches the page as { message, index }, index counting from 0.
  void send(Json message) const;
  void send_bytes(Bytes bytes) const;
  // The page gets { end: true, index }; later sends and closes do nothing.
  void close() const;

 private:
  friend class ChannelHub;
  struct State;
  explicit Channel(std::shared_ptr<State> state);
  void deliver(Body body) const;
  std::shared_ptr<State> state_;
};

// Delivers channel messages along the answer route and holds the large ones.
class ChannelHub {
 public:
  explicit ChannelHub(std::size_t inline_limit = kChannelInlineLimit);

  // Without a route, messages go nowhere.
  void set_route(std::shared_ptr<AnswerRoute> route);

  // A channel to callback `id` of the page in the calling web view.
  static Channel open(std::shared_ptr<ChannelHub> hub, std::uint32_t id, const Call& call);

  // The reserved fetch ("fetch" under kChannelFacility): answers a held
  // message of the calling page load and drops it. Returns false for other
  // short names.
  bool handle(std::string_view command, const Call& call, const Resolver& resolver);

  // Drops the held messages of the window `label`, whose page went away.
  void discard(std::string_view label);
  std::size_t held_count() const;

 private:
  friend class Channel;
  struct Held {
    std::string label;
    std::uint64_t load;
    Body body;
  };
  // Called under the channel's lock, so a channel's scripts keep their order.
  void deliver(const Channel::State& channel, std::string item);
  std::uint32_t hold(const Channel::State& channel, Body body);

  const std::size_t inline_limit_;
  mutable std::mutex route_mutex_;
  std::shared_ptr<AnswerRoute> route_;
  mutable std::mutex store_mutex_;
  std::map<std::uint32_t, Held> held_;
  std::uint32_t next_held_ = 1;
};

// The channel id in a channel argument text ("__CHANNEL__:" + id).
std::expected<std::uint32_t, std::string> parse_channel_arg(const Json& value);

// Reads the argument `key` as a channel to the calling web view. `command` is
// the short command name, for the missing-key text.
std::expected<Channel, std::string> read_channel_arg(const Json& args, std::string_view key,
                                                     std::string_view command, const Call& call,
                                                     const std::shared_ptr<ChannelHub>& hub);

}  // namespace korvel::bridge
