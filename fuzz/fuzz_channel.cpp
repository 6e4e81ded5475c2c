// Channel strings and fetches against a model: channel argument texts are
// read as a hand-written reader reads them; messages over the inline limit
// are held, fetched once, only by the web view they were sent to, and the
// hub holds exactly what the model holds.

#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <map>

#include "bridge/channel.hpp"
#include "bridge/answer_script.hpp"
#include "fuzz_support.hpp"

using namespace korvel;
using bridge::Json;

namespace {

// Bodies below run to 40 bytes and JSON texts to 64 characters, so a limit this low lets short
// inputs land on both sides of it.
constexpr std::size_t kInlineLimit = 16;

// "__CHANNEL__:" then only decimal digits, at most 2^32 - 1.
std::optional<std::uint32_t> channel_id_oracle(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  text.remove_prefix(prefix.size());
  // The bare prefix is refused here; otherwise it would read as 0.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so value never nears the 64-bit limit: "4294967295" is read,
    // "4294967296" is refused at its last digit. Leading zeros pass, so "007" reads as 7.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Window labels.
const std::string kPages[] = {"main", "mini", "side"};

bridge::Call call_from(const std::string& page, Json args) {
  bridge::Call call;
  call.label = page;
  call.body = std::move(args);
  return call;
}

// Gives the id a script tells the page to fetch, or 0 when it names none. The marker is nine
// characters long and from_chars stops at the first non-digit, so ", fetch: 12}" gives 12.
std::uint32_t held_id_in(std::string_view script) {
  const auto at = script.find(", fetch: ");
  if (at == std::string_view::npos) return 0;
  std::uint32_t id = 0;
  const auto digits = script.substr(at + 9);
  std::from_chars(digits.data(), digits.data() + digits.size(), id);
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto hub = std::make_shared<bridge::ChannelHub>(kInlineLimit);
  std::vector<std::string> scripts;
  // The checks compare the size of scripts straight after each send or close, so they count on the
  // route being run before those calls return.
  hub->set_route(std::make_shared<bridge::AnswerRoute>(
      [&](const std::string&, std::uint64_t, std::string s) { scripts.push_back(std::move(s)); }));

  struct Open {
    bridge::Channel channel;
    std::size_t page;
    // The number the next message must carry. Each opened entry counts from 0, even when two were
    // opened from the same text.
    std::uint32_t next_index = 0;
    bool closed = false;
  };
  std::vector<Open> channels;
  struct Held {
    std::size_t page;
    bridge::Body body;
  };
  // Bodies the hub should still hold, by id. A send adds one; the receiving page's fetch or a
  // discard of that page removes it.
  std::map<std::uint32_t, Held> model;

  // Each round draws at least one byte for the choice, so the loop ends. If the data runs out
  // inside a step, the provider returns minimums and empty strings.
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: {  // a channel argument, read by the hub and by the oracle
        const std::string text = in.ConsumeRandomLengthString(64);
        const auto want = channel_id_oracle(text);
        const auto got = bridge::parse_channel_arg(Json(text));
        fuzz::check(got.has_value() == want.has_value() && (!got || *got == *want),
                    "channel argument text read as the oracle reads it");
        const std::size_t page = in.ConsumeIntegralInRange<std::size_t>(0, 2);
        auto opened = bridge::read_channel_arg(Json{{"onEvent", text}}, "onEvent", "cmd",
                                               call_from(kPages[page], Json::object()), hub);
        fuzz::check(opened.has_value() == want.has_value(), "read_channel_arg agrees");
        if (opened) channels.push_back({*opened, page});
        break;
      }
      case 1:
      case 2: {  // a message on a channel
        // Without this the range's upper end, size() - 1, would wrap. The break still reaches the
        // count check after the switch.
        if (channels.empty()) break;
        auto& open = channels[in.ConsumeIntegralInRange<std::size_t>(0, channels.size() - 1)];
        bridge::Body body;
        if (in.ConsumeBool()) {
          body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 40));
        } else {
          auto json = fuzz::page_json(in.ConsumeRandomLengthString(64));
          body = json ? *json : Json(nullptr);
        }
        const std::size_t before = scripts.size();
        if (const auto* j = std::get_if<Json>(&body)) open.channel.send(*j);
        else open.channel.send_bytes(std::get<bridge::Bytes>(body));
        if (open.closed) {
          fuzz::check(scripts.size() == before, "a closed channel sends nothing");
          break;
        }
        fuzz::check(scripts.size() == before + 1, "one script a message");
        // The expected index advances only here, so sends on a closed channel do not use up a
        // number. The comma keeps 1 from matching 10.
        fuzz::check(scripts.back().find("{index: " + std::to_string(open.next_index++) + ",") !=
                        std::string::npos,
                    "messages are numbered in order");
        if (const auto id = held_id_in(scripts.back())) {
          fuzz::check(!model.contains(id), "a held id is fresh");
          // The body is moved only now, after the send has read it.
          model.emplace(id, Held{open.page, std::move(body)});
        }
        break;
      }
      case 3: {  // close
        if (channels.empty()) break;
        auto& open = channels[in.ConsumeIntegralInRange<std::size_t>(0, channels.size() - 1)];
        const std::size_t before = scripts.size();
        open.channel.close();
        // The old closed flag decides the expected count: one script for the first close, none for
        // a repeat. Held bodies stay in the model and must remain fetchable.
        fuzz::check(scripts.size() == before + (open.closed ? 0 : 1), "close ends once");
        open.closed = true;
        break;
      }
      case 4: {  // a fetch, by a held id or by any arguments
        const std::size_t page = in.ConsumeIntegralInRange<std::size_t>(0, 2);
        Json args;
        if (in.ConsumeBool() && !model.empty()) {
          auto it = model.begin();
          std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, model.size() - 1));
          args = {{"id", it->first}};
        } else {
          auto json = fuzz::page_json(in.ConsumeRandomLengthString(32));
          args = json ? *json : Json::object();
        }
        fuzz::AnswerCount count;
        fuzz::check(hub->handle("fetch", call_from(kPages[page], args), count.resolver),
                    "fetch is taken");
        fuzz::check(count.answers() == 1, "a fetch is answered once");
        const auto id = bridge::read_arg<std::uint32_t>(args, "id", "fetch");
        const auto held = id ? model.find(*id) : model.end();
        // The page is drawn apart from the id, so a body held for "main" may be asked for by
        // "mini". That must fail and leave it held; "main" can then fetch it once.
        const bool own = held != model.end() && kPages[held->second.page] == kPages[page];
        const auto& answer = **count.last;
        fuzz::check(answer.has_value() == own, "only the receiving web view fetches, once");
        if (own) {
          fuzz::check(*answer == held->second.body, "the fetched body is the one sent");
          model.erase(held);
        }
        break;
      }
      case 5: {  // the page goes away
        const std::size_t page = in.ConsumeIntegralInRange<std::size_t>(0, 2);
        hub->discard(kPages[page]);
        // Only bodies go; the page's entries in channels stay, and later rounds may still send on
        // them with their numbering continued.
        std::erase_if(model, [&](const auto& e) { return kPages[e.second.page] == kPages[page]; });
        break;
      }
    }
    fuzz::check(hub->held_count() == model.size(), "the hub holds what the model holds");
  }
  return 0;
}
