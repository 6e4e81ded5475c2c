// Channels: message order and indexes, the end message, held messages and
// their fetch, and channel argument texts.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "bridge/answer_script.hpp"

namespace korvel::bridge {
namespace {

// Drives a ChannelHub and channels opened on it, and checks both what is sent to the page and what
// the page fetches afterwards. The fixture's route collects scripts in evaluated_ instead of
// running them, so tests send first and then read the scripts by position. A message over the
// inline limit leaves only an id in its script; held_id extracts it and fetch gives it back to the
// hub on behalf of a page, named by label and load. held_count shows what the hub still keeps
// after fetches, refusals and discards.
struct Evaluated {
  std::string label;
  std::string script;
};

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    hub_->set_route(std::make_shared<AnswerRoute>(
        [this](const std::string& label, std::uint64_t /*load*/, std::string script) {
          // One test sends from four threads at once. The tests read evaluated_ without the lock,
          // which works because those threads have been joined by then.
          std::lock_guard lock(mutex_);
          evaluated_.push_back({label, std::move(script)});
        }));
  }

  // Label and load together stand for one page: the default load 1 is the page that opens the
  // channels, and load 2 plays the next page in the same web view.
  static Call call_from(std::string label, Json args = Json::object(), std::uint64_t load = 1) {
    Call call;
    call.label = std::move(label);
    call.body = std::move(args);
    call.load = load;
    return call;
  }

  // Goes through read_channel_arg with a text such as __CHANNEL__:77, so the tests get their
  // channels the way a command does.
  Channel open(std::uint32_t id, std::string label = "main") {
    auto channel = read_channel_arg(Json{{"onEvent", "__CHANNEL__:" + std::to_string(id)}},
                                    "onEvent", "watch", call_from(label), hub_);
    EXPECT_TRUE(channel.has_value());
    return *channel;
  }

  // Returns an empty optional if the hub has not answered by the time handle returns. The true
  // from handle means only that the command was taken; a refusal such as "data not found" also
  // arrives as an answer.
  std::optional<Answer> fetch(std::uint32_t held, std::string label = "main",
                              std::uint64_t load = 1) {
    std::optional<Answer> answer;
    EXPECT_TRUE(hub_->handle("fetch", call_from(label, Json{{"id", held}}, load),
                             Resolver([&](Answer a) { answer = std::move(a); })));
    return answer;
  }

  // Gives 12 for a script ending in "fetch: 12})" and 0 for an inline message, so the tests count
  // on 0 not being used as an id.
  static std::uint32_t held_id(const std::string& script) {
    std::smatch m;
    static const std::regex pattern(R"(fetch: (\d+)\})");
    if (!std::regex_search(script, m, pattern)) return 0;
    return static_cast<std::uint32_t>(std::stoul(m[1]));
  }

  std::shared_ptr<ChannelHub> hub_ = std::make_shared<ChannelHub>();
  std::mutex mutex_;
  std::vector<Evaluated> evaluated_;
};

TEST_F(ChannelTest, MessagesCarryARunningIndexAndTheEnd) {
  Channel channel = open(77);
  EXPECT_EQ(channel.id(), 77U);
  channel.send(Json{{"price", 612.5}});
  channel.send_bytes({1, 2, 3});
  // Sends the line separator character itself; the raw string expected below shows that it must
  // leave as the six-character escape.
  channel.send("\u2028");
  channel.close();
  // After the close, neither another message nor a second close produces a script, so three
  // messages and one end make 4. The end takes the next index, 3.
  channel.send(1);
  channel.close();

  ASSERT_EQ(evaluated_.size(), 4U);
  for (const auto& e : evaluated_) {
    EXPECT_EQ(e.label, "main");
  }
  EXPECT_EQ(
      evaluated_[0].script,
      R"(window.__BRIDGE_INTERNALS__.channelDeliver(77, {index: 0, message: {"price":612.5}}))");
  EXPECT_EQ(evaluated_[1].script,
            "window.__BRIDGE_INTERNALS__.channelDeliver(77, {index: 1, message: " +
                array_buffer_expression(Bytes{1, 2, 3}) + "})");
  EXPECT_EQ(evaluated_[2].script,
            R"(window.__BRIDGE_INTERNALS__.channelDeliver(77, {index: 2, message: "\u2028"}))");
  EXPECT_EQ(evaluated_[3].script,
            "window.__BRIDGE_INTERNALS__.channelDeliver(77, {index: 3, end: true})");
}

TEST_F(ChannelTest, CopiesShareOneIndexAcrossThreads) {
  Channel channel = open(5);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([copy = channel] {
      for (int i = 0; i < 50; ++i) copy.send(i);
    });
  // Joined before the close so that the end comes last: 4 * 50 messages take indexes 0 to 199 and
  // the end takes 200, which makes 201 scripts.
  for (auto& thread : threads) thread.join();
  channel.close();
  ASSERT_EQ(evaluated_.size(), 201U);
  // Scripts reach the sink in index order.
  for (std::size_t i = 0; i < evaluated_.size(); ++i)
    EXPECT_NE(evaluated_[i].script.find("{index: " + std::to_string(i) + ","), std::string::npos)
        << evaluated_[i].script;
}

TEST_F(ChannelTest, LargeMessagesAreHeldUntilFetchedOnce) {
  Channel channel = open(3);
  const std::string big(kChannelInlineLimit, 'q');  // with its quotes, over the limit
  // Two quotes bring this to exactly the limit, which still goes inline.
  const std::string fits(kChannelInlineLimit - 2, 'q');
  channel.send(fits);
  channel.send(big);
  // Bytes are measured by their own count, not by the length of the script: one over the limit is
  // held, while the limit itself, sent next, is not.
  channel.send_bytes(Bytes(kChannelInlineLimit + 1, 9));
  channel.send_bytes(Bytes(kChannelInlineLimit, 9));

  ASSERT_EQ(evaluated_.size(), 4U);
  EXPECT_EQ(held_id(evaluated_[0].script), 0U);
  EXPECT_EQ(held_id(evaluated_[3].script), 0U);
  const auto json_id = held_id(evaluated_[1].script);
  const auto bytes_id = held_id(evaluated_[2].script);
  ASSERT_NE(json_id, 0U);
  ASSERT_NE(bytes_id, 0U);
  EXPECT_NE(evaluated_[1].script.find("{index: 1, fetch: "), std::string::npos);
  EXPECT_EQ(hub_->held_count(), 2U);

  auto json = fetch(json_id);
  // The outer optional says that an answer came, the inner value that it was a success and not an
  // error text.
  ASSERT_TRUE(json && json->has_value());
  EXPECT_EQ(std::get<Json>(**json), big);
  auto bytes = fetch(bytes_id);
  ASSERT_TRUE(bytes && bytes->has_value());
  EXPECT_EQ(std::get<Bytes>(**bytes), Bytes(kChannelInlineLimit + 1, 9));
  EXPECT_EQ(hub_->held_count(), 0U);

  // The first fetch removed the message, so its id is now as unknown as one never given out.
  auto again = fetch(json_id);
  ASSERT_TRUE(again && !again->has_value());
  EXPECT_EQ(again->error(), "data not found");
}

TEST_F(ChannelTest, OnlyTheChannelsPageMayFetch) {
  Channel channel = open(3, "main");
  channel.send(std::string(kChannelInlineLimit * 2, 'z'));
  const auto id = held_id(evaluated_.back().script);
  ASSERT_NE(id, 0U);

  auto other = fetch(id, "mini");
  ASSERT_TRUE(other && !other->has_value());
  EXPECT_EQ(other->error(), "data not found");
  // Nor may the next page of the same web view.
  auto later = fetch(id, "main", 2);
  ASSERT_TRUE(later && !later->has_value());
  EXPECT_EQ(later->error(), "data not found");
  // A refused fetch leaves the message in place, so the right page can still get it below.
  EXPECT_EQ(hub_->held_count(), 1U);

  auto own = fetch(id, "main");
  ASSERT_TRUE(own && own->has_value());
}

TEST_F(ChannelTest, DiscardDropsAWindowsHeldMessages) {
  // The Channel objects are gone at the end of these statements, yet their messages stay held: the
  // hub owns them until a fetch or discard.
  open(1, "main").send(std::string(kChannelInlineLimit * 2, 'z'));
  open(2, "side").send(std::string(kChannelInlineLimit * 2, 'z'));
  hub_->discard("main");
  EXPECT_EQ(hub_->held_count(), 1U);
}

TEST_F(ChannelTest, FetchNeedsAnId) {
  std::optional<Answer> answer;
  hub_->handle("fetch", call_from("main"), Resolver([&](Answer a) { answer = std::move(a); }));
  ASSERT_TRUE(answer && !answer->has_value());
  EXPECT_EQ(answer->error(), "command fetch missing required key id");
  // An unknown command is left unhandled and returns false, whereas a fetch without an id is
  // handled and answered with an error.
  EXPECT_FALSE(hub_->handle("store", call_from("main"), Resolver([](Answer) {})));
}

TEST_F(ChannelTest, ChannelArgumentsAreChecked) {
  struct Row {
    Json value;
    std::string text;
  };
  // The prefix with its colon must match exactly, case included, before the id is looked at. The
  // id must then be digits to the very end, without a sign, and fit 32 bits: 4294967296 is one too
  // many.
  const Row rows[] = {
      {5, "invalid channel string"},
      {nullptr, "invalid channel string"},
      {"channel:5", "invalid channel string"},
      {"__CHANNEL__", "invalid channel string"},
      {"__channel__:5", "invalid channel string"},
      {"__CHANNEL__:", "invalid channel ID"},
      {"__CHANNEL__:abc", "invalid channel ID"},
      {"__CHANNEL__:-1", "invalid channel ID"},
      {"__CHANNEL__:+1", "invalid channel ID"},
      {"__CHANNEL__:12x", "invalid channel ID"},
      {"__CHANNEL__:4294967296", "invalid channel ID"},
  };
  for (const auto& row : rows) {
    auto channel =
        read_channel_arg(Json{{"onEvent", row.value}}, "onEvent", "watch", call_from("main"), hub_);
    ASSERT_FALSE(channel.has_value()) << row.value.dump();
    EXPECT_EQ(channel.error(), row.text) << row.value.dump();
  }
  // A missing key has its own text, unlike a key whose value is null.
  auto missing = read_channel_arg(Json::object(), "onEvent", "watch", call_from("main"), hub_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "command watch missing required key onEvent");

  auto top = read_channel_arg(Json{{"onEvent", "__CHANNEL__:4294967295"}}, "onEvent", "watch",
                              call_from("main"), hub_);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->id(), 4294967295U);
}

}  // namespace
}  // namespace korvel::bridge
