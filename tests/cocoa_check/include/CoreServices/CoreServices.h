/* Never shipped; a Mac build never sees it and uses the SDK's CoreServices.
   The Launch Services call and the Core Foundation types and bridging that
   the Cocoa backend uses, as Apple's documentation gives them, for the
   Linux type check only. */
#pragma once
#import <Foundation/Foundation.h>

typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef struct __CFError* CFErrorRef;

/* Foundation's NSObject.h on a Mac. */
static inline id CFBridgingRelease(CFTypeRef X) { return (__bridge_transfer id)X; }

CFArrayRef LSCopyApplicationURLsForBundleIdentifier(CFStringRef inBundleIdentifier,
                                                    CFErrorRef* outError);
