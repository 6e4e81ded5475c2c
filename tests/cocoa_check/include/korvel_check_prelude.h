/* Never shipped; a Mac build never sees it. Put before every Objective-C++
   file of the Cocoa backend by the Linux type check: GNUstep's AppKit, then
   the newer AppKit and Foundation names that GNUstep lacks or spells
   differently, declared as Apple's documentation gives them. Only what the
   backend uses is here; values matter to no one, since nothing is linked. */
#pragma once
#import <AppKit/AppKit.h>

/* <os/availability.h>: availability for the SDK's compiler; nothing here. */
#define API_AVAILABLE(...)

/* NSSearchPathDirectory: the user's Public folder. */
static const NSSearchPathDirectory NSSharedPublicDirectory = 21;

/* NSEvent.ModifierFlags, macOS 10.12. */
static const NSEventModifierFlags NSEventModifierFlagShift = 1 << 17;
static const NSEventModifierFlags NSEventModifierFlagControl = 1 << 18;
static const NSEventModifierFlags NSEventModifierFlagOption = 1 << 19;
static const NSEventModifierFlags NSEventModifierFlagCommand = 1 << 20;

/* NSBitmapImageRep.Format, macOS 10.12. */
static const NSBitmapFormat NSBitmapFormatAlphaNonpremultiplied =
    static_cast<NSBitmapFormat>(1 << 1);

/* NSEvent.EventType and EventTypeMask, macOS 10.12. */
static const NSEventType NSEventTypeLeftMouseDown = NSLeftMouseDown;
static const NSEventType NSEventTypeLeftMouseUp = NSLeftMouseUp;
static const NSEventType NSEventTypeRightMouseDown = NSRightMouseDown;
static const NSEventType NSEventTypeRightMouseUp = NSRightMouseUp;
static const NSEventType NSEventTypeOtherMouseDown = NSOtherMouseDown;
static const NSEventType NSEventTypeOtherMouseUp = NSOtherMouseUp;
static const NSEventType NSEventTypeApplicationDefined = NSApplicationDefined;
static const NSEventMask NSEventMaskLeftMouseDown = 1ULL << NSLeftMouseDown;
static const NSEventMask NSEventMaskLeftMouseUp = 1ULL << NSLeftMouseUp;
static const NSEventMask NSEventMaskRightMouseDown = 1ULL << NSRightMouseDown;
static const NSEventMask NSEventMaskRightMouseUp = 1ULL << NSRightMouseUp;
static const NSEventMask NSEventMaskOtherMouseDown = 1ULL << NSOtherMouseDown;
static const NSEventMask NSEventMaskOtherMouseUp = 1ULL << NSOtherMouseUp;

/* Foundation's key-value observing, macOS 10.12. */
typedef NSString* NSKeyValueChangeKey;

@interface NSObject (KorvelCheckNewerObserving)
- (void)removeObserver:(NSObject*)observer
            forKeyPath:(NSString*)keyPath
               context:(void*)context; /* macOS 10.7 */
@end

/* NSPasteboard's type and reading-option names, macOS 10.13 and 10.6. */
typedef NSString* NSPasteboardType;
typedef NSString* NSPasteboardReadingOptionKey;
APPKIT_EXPORT NSPasteboardType const NSPasteboardTypeFileURL; /* macOS 10.13 */
APPKIT_EXPORT NSPasteboardReadingOptionKey const NSPasteboardURLReadingFileURLsOnlyKey;

@interface NSPasteboard (KorvelCheckNewer)
/* macOS 10.6 */
- (NSArray*)readObjectsForClasses:(NSArray<Class>*)classArray
                          options:(NSDictionary<NSPasteboardReadingOptionKey, id>*)options;
@end

@interface NSApplication (KorvelCheckNewer)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@property(strong) NSMenu* helpMenu;
@property(strong) NSMenu* servicesMenu;
@property(strong) NSMenu* windowsMenu;
@property(strong) NSMenu* mainMenu;
@property(strong) NSImage* applicationIconImage;
@property(readonly, strong) NSEvent* currentEvent;
@property(readonly, strong) NSAppearance* effectiveAppearance; /* macOS 10.14 */
@end

@interface NSWindow (KorvelCheckNewer)
@property(readonly, getter=isZoomed) BOOL zoomed;
@property(readonly, getter=isMiniaturized) BOOL miniaturized;
@property(readonly, getter=isKeyWindow) BOOL keyWindow;
@property(readonly, getter=isVisible) BOOL visible;
@property(getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
@property(readonly, strong) NSAppearance* effectiveAppearance;
- (void)toggleFullScreen:(id)sender; /* macOS 10.7 */
@end

@interface NSMenu (KorvelCheckNewer)
- (BOOL)popUpMenuPositioningItem:(NSMenuItem*)item
                      atLocation:(NSPoint)location
                          inView:(NSView*)view; /* macOS 10.6 */
@end

@interface NSView (KorvelCheckNewer)
- (void)addTrackingArea:(NSTrackingArea*)trackingArea; /* macOS 10.5 */
@end

/* NSControl's, taking an event mask since macOS 10.12. */
@interface NSStatusBarButton (KorvelCheckNewer)
- (NSInteger)sendActionOn:(NSEventMask)mask;
@end

@interface NSScreen (KorvelCheckNewer)
@property(readonly, copy) NSString* localizedName; /* macOS 10.15 */
@end

/* NSStatusItem.button, macOS 10.10: the status item draws through it. */
@interface NSStatusItem (KorvelCheckNewer)
@property(readonly, strong) NSStatusBarButton* button;
@end
