#pragma once
// The program side of the page command bridge: origin rule, invoke key
// check, permission check and routing of calls to facilities and to the
// program's own command handler; and the scripts every page gets.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer_route.hpp"
#include "bridge/channel.hpp"
#include "bridge/command.hpp"
#include "bridge/facility.hpp"
#include "bridge/page_loads.hpp"
#include "bridge/call_message.hpp"
#include "bridge/permissions.hpp"
#include "platform/application.hpp"
#include "settings/url.hpp"

namespace korvel::bridge {

// Addresses with this scheme and host count as the program's own, like the
// service's. Nothing is served there: no page the program shows has one (its
// own offline page is loaded without an address, of no origin).
inline constexpr std::string_view kAppHostScheme = "apphost";
inline constexpr std::string_view kAppHostHost = "localhost";

class Bridge {
 public:
  // Takes the call and answers it, returning true; false when it has no
  // command of that name. Runs on the UI thread.
  using OwnCommandHandler =
      std::function<bool(std::string_view name, const Call& call, const Resolver& resolver)>;

  Bridge(settings::Url service_url, std::shared_ptr<const PermissionTable> table,
         std::string invoke_key);

  // Registration happens before the first call is dispatched.
  void register_facility(std::unique_ptr<Facility> facility);
  void set_own_command_handler(OwnCommandHandler handler);
  // A scheme whose pages count as local (the program registers none).
  void register_local_scheme(std::string scheme);

  // The way back to pages for answers and channel messages; set before the
  // first call. Without one, they go nowhere.
  void set_route(std::shared_ptr<AnswerRoute> route);
  const std::shared_ptr<ChannelHub>& channels() const { return channels_; }

  PageOrigin classify(std::string_view url) const;

  // Checks a call and hands it to its handler, which answers through
  // `resolver`. A call with a wrong invoke key is dropped unanswered. UI thread.
  void dispatch(Call call, Resolver resolver);

  // The transport's entry: reads a message that `page` (the web view's
  // current load) posted and dispatches it, with the answer going to that
  // load along the route: with the message when it has a reply and the page
  // is not navigating (answers then wait to learn which document they are
  // for), else as a script. A malformed message is answered with what
  // is wrong when its error callback id and a right invoke key could be read,
  // and dropped otherwise. Nothing a page sends escapes from here as an
  // exception. UI thread.
  void receive(const platform::PageMessage& message, const PageLoads::Page& page);

  // The scripts for every page of the window `label`, in the order they must
  // run. The page sees the label twice, as its window's and its web view's.
  std::vector<std::string> page_scripts(const std::string& label) const;

 private:
  PageOrigin classify_uncached(std::string_view url) const;
  bool key_matches(std::string_view key) const;
  void report_wrong_key(std::string_view label) const;
  void receive_guarded(const platform::PageMessage& message, const PageLoads::Page& page);
  void receive_unguarded(const platform::PageMessage& message, const PageLoads::Page& page);
  Resolver page_resolver(const std::string& label, std::uint64_t load, std::uint32_t callback,
                         std::uint32_t error) const;

  const settings::Url service_url_;
  const std::shared_ptr<const PermissionTable> table_;
  const std::string invoke_key_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  OwnCommandHandler own_handler_;
  mutable std::mutex schemes_mutex_;
  std::vector<std::string> local_schemes_;
  std::uint64_t schemes_changes_ = 0;
  // A page makes its calls from one address: the last one read is kept.
  mutable std::string classified_url_;
  mutable std::optional<PageOrigin> classified_;
  std::shared_ptr<ChannelHub> channels_;
  std::shared_ptr<AnswerRoute> route_;
};

}  // namespace korvel::bridge
