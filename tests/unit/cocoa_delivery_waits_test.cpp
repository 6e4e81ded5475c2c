// The table a macOS notification's delivery waits in for the centre's
// confirmation.

#include "platform/cocoa/delivery_waits.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace korvel::cocoa {
namespace {

using std::chrono::milliseconds;

TEST(CocoaDeliveryWaits, AConfirmationBeforeTheWaitIsKept) {
  DeliveryWaits waits;
  waits.expect("a");
  waits.confirm("a");
  EXPECT_TRUE(waits.wait("a", milliseconds(0)));
  EXPECT_EQ(waits.pending(), 0u);
}

TEST(CocoaDeliveryWaits, WithoutConfirmationTheWaitEndsUnconfirmedAndForgets) {
  DeliveryWaits waits;
  waits.expect("a");
  EXPECT_FALSE(waits.wait("a", milliseconds(0)));
  EXPECT_EQ(waits.pending(), 0u);
  // A late confirmation finds nothing and leaves nothing behind.
  waits.confirm("a");
  EXPECT_EQ(waits.pending(), 0u);
}

TEST(CocoaDeliveryWaits, OnlyTheConfirmedIdentifierIsMarked) {
  DeliveryWaits waits;
  waits.expect("a");
  waits.expect("b");
  waits.confirm("b");
  waits.confirm("unknown");
  EXPECT_EQ(waits.pending(), 2u);
  EXPECT_FALSE(waits.wait("a", milliseconds(0)));
  EXPECT_TRUE(waits.wait("b", milliseconds(0)));
}

TEST(CocoaDeliveryWaits, AConfirmationFromAnotherThreadWakesTheWait) {
  DeliveryWaits waits;
  waits.expect("a");
  std::thread delegate([&] { waits.confirm("a"); });
  // The limit is only a bound; the confirmation ends the wait.
  EXPECT_TRUE(waits.wait("a", std::chrono::hours(1)));
  delegate.join();
}

}  // namespace
}  // namespace korvel::cocoa
