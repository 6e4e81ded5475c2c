// Which answers go back with the message being handled, and which go as
// scripts.

#include "bridge/message_reply.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "bridge/answer_script.hpp"

namespace korvel::bridge {
namespace {

// An Answer holds either a body or an error. One constant of each kind lets a test tell from the
// reply text which answer travelled.
const Answer kYes = Body{Json("yes")};
const Answer kNo = std::unexpected(Json("no"));

TEST(MessageReply, AnAnswerWhileItsMessageIsHandledGoesBackWithIt) {
  auto outbox = std::make_shared<Outbox>();
  MessageReply replies(outbox);
  bool taken = false;
  // The offer is made inside the callback, so handle() is still running when it arrives. The text
  // it returns must equal answer_reply() for the same two numbers and answer, which also pins
  // their order.
  const auto text =
      replies.handle("main", 7, [&] { taken = replies.offer("main", 7, 1, 2, kYes); });
  EXPECT_TRUE(taken);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, answer_reply(1, 2, kYes));
  EXPECT_TRUE(outbox->empty());
}

TEST(MessageReply, AnErrorGoesBackTheSameWay) {
  auto outbox = std::make_shared<Outbox>();
  MessageReply replies(outbox);
  const auto text = replies.handle("main", 7, [&] { replies.offer("main", 7, 3, 4, kNo); });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, answer_reply(3, 4, kNo));
}

// Every answer here must go as a script: the message takes none along.
struct Refused {
  // Printed when a row fails, to tell which condition was not respected.
  const char* why;
  const char* label;
  std::uint64_t load;
  // Has the outbox hold a script for the same window and load before the message is handled.
  bool earlier_script_waits;
};

class MessageReplyRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(MessageReplyRefuses, AnswersThatMustGoAsScripts) {
  const Refused& c = GetParam();
  auto outbox = std::make_shared<Outbox>();
  if (c.earlier_script_waits) outbox->add("main", 7, "earlier();");
  MessageReply replies(outbox);
  // Starts as true so that the check fails too if the callback never runs.
  bool taken = true;
  const auto text =
      replies.handle("main", 7, [&] { taken = replies.offer(c.label, c.load, 1, 2, kYes); });
  EXPECT_FALSE(taken) << c.why;
  EXPECT_FALSE(text) << c.why;
}

const Refused kRefused[] = {
    // Answering at once would overtake the script that waits.
    {"a script for the page waits in the outbox", "main", 7, true},
    {"the answer is for another window", "mini", 7, false},
    // A reply reaches only the document that sent the message.
    {"the answer is for another load of the page", "main", 8, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, MessageReplyRefuses, ::testing::ValuesIn(kRefused));

TEST(MessageReply, OnlyTheFirstAnswerGoesWithTheMessage) {
  auto outbox = std::make_shared<Outbox>();
  MessageReply replies(outbox);
  bool second = true;
  // The second offer differs in numbers and in kind, so a reply built from it could not equal the
  // expected text.
  const auto text = replies.handle("main", 7, [&] {
    replies.offer("main", 7, 1, 2, kYes);
    second = replies.offer("main", 7, 5, 6, kNo);
  });
  EXPECT_FALSE(second);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, answer_reply(1, 2, kYes));
}

TEST(MessageReply, AnswersBeforeAfterOrFromAnotherThreadGoAsScripts) {
  auto outbox = std::make_shared<Outbox>();
  MessageReply replies(outbox);
  EXPECT_FALSE(replies.offer("main", 7, 1, 2, kYes));
  bool from_worker = true;
  const auto text = replies.handle("main", 7, [&] {
    std::thread worker([&] { from_worker = replies.offer("main", 7, 1, 2, kYes); });
    // Joining inside the callback keeps the message in handling while the worker offers, so the
    // thread is the one thing that differs from an accepted offer. It also makes reading
    // from_worker afterwards free of a race.
    worker.join();
  });
  EXPECT_FALSE(from_worker);
  EXPECT_FALSE(text);
  EXPECT_FALSE(replies.offer("main", 7, 1, 2, kYes));
}

TEST(MessageReply, AHandlerThatThrowsLeavesNoMessageBeingHandled) {
  auto outbox = std::make_shared<Outbox>();
  MessageReply replies(outbox);
  EXPECT_THROW(replies.handle("main", 7, [] { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // Same window, load and thread as the message that threw: this offer would be taken if the
  // exception had left that message marked as current.
  EXPECT_FALSE(replies.offer("main", 7, 1, 2, kYes));
}

TEST(MessageReply, AnotherInstanceOnTheSameThreadTakesNothing) {
  auto outbox = std::make_shared<Outbox>();
  MessageReply replies(outbox);
  // Both share one empty outbox, so a waiting script cannot be the cause of the refusal.
  MessageReply other(outbox);
  bool taken = true;
  replies.handle("main", 7, [&] { taken = other.offer("main", 7, 1, 2, kYes); });
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace korvel::bridge
