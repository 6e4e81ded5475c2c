// Desktop notifications through NSUserNotificationCenter, waiting for each
// delivery on the calling thread.

#include "platform/cocoa/cocoa_notifications.hpp"

#import <CoreServices/CoreServices.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <mutex>

#include "platform/cocoa/delivery_waits.hpp"
#include "platform/cocoa/ns_text.hpp"

namespace {

korvel::cocoa::DeliveryWaits& waits() {
  static korvel::cocoa::DeliveryWaits table;
  return table;
}

}  // namespace

// One for the whole run. It leaves the question whether to present while
// the program is frontmost unanswered, so the system's default applies.
@interface KorvelNotificationDelegate : NSObject <NSUserNotificationCenterDelegate>
@end

@implementation KorvelNotificationDelegate

- (void)userNotificationCenter:(NSUserNotificationCenter*)center
        didDeliverNotification:(NSUserNotification*)notification {
  (void)center;
  if (auto identifier = korvel::cocoa::optional_text_of(notification.identifier))
    waits().confirm(*identifier);
}

- (void)userNotificationCenter:(NSUserNotificationCenter*)center
       didActivateNotification:(NSUserNotification*)notification {
  // Nothing reaches a page; the notification only goes.
  [center removeDeliveredNotification:notification];
}

@end

namespace korvel::cocoa {
namespace {

class UserNotificationCenter final : public platform::NotificationCenter {
 public:
  void deliver(const platform::DesktopNotification& n) override {
    @autoreleasepool {
      register_identity(n.identity);
      NSUserNotification* notification = [[NSUserNotification alloc] init];
      NSString* identifier = [NSUUID UUID].UUIDString;
      notification.identifier = identifier;
      notification.title = ns_text(n.title.value_or(""));
      notification.informativeText = ns_text(n.text.value_or(""));
      if (n.sound && !n.sound->empty()) {
        notification.soundName = *n.sound == "NSUserNotificationDefaultSoundName"
                                     ? NSUserNotificationDefaultSoundName
                                     : ns_text(*n.sound);
      }
      const std::string key = text_of(identifier);
      waits().expect(key);
      // The centre and its delegate belong to the main thread; this thread
      // only waits.
      dispatch_async(dispatch_get_main_queue(), ^{
        NSUserNotificationCenter* centre = NSUserNotificationCenter.defaultUserNotificationCenter;
        if (centre == nil) {
          // Outside an application bundle there is no centre: nothing to wait for.
          waits().confirm(key);
          return;
        }
        install_delegate(centre);
        [centre deliverNotification:notification];
      });
      waits().wait(key, platform::kMaxDeliveryWait);
    }
  }

 private:
  // The first registration decides for the whole run; its outcome is not
  // reported. An installed application with the identity is what the
  // centre attributes the notifications to.
  void register_identity(const std::string& identity) {
    std::call_once(identity_once_, [&] {
      CFArrayRef found = LSCopyApplicationURLsForBundleIdentifier(
          (__bridge CFStringRef)ns_text(identity), nullptr);
      NSArray* applications = CFBridgingRelease(found);
      identity_installed_ = applications.count > 0;
    });
  }

  static void install_delegate(NSUserNotificationCenter* centre) {
    static KorvelNotificationDelegate* delegate = nil;
    if (delegate == nil) delegate = [[KorvelNotificationDelegate alloc] init];
    // The centre holds its delegate weakly; the static keeps it.
    if (centre.delegate != delegate) centre.delegate = delegate;
  }

  std::once_flag identity_once_;
  bool identity_installed_ = false;
};

}  // namespace

std::unique_ptr<platform::NotificationCenter> make_notification_center() {
  return std::make_unique<UserNotificationCenter>();
}

}  // namespace korvel::cocoa
