/* Never shipped; a Mac build never sees it and uses the system's
   libdispatch. The part of libdispatch that the Cocoa backend uses, as
   Apple's Dispatch documentation gives it, for the Linux type check only:
   under ARC, queues are Objective-C objects. */
#pragma once
#import <Foundation/NSObject.h>

typedef void (^dispatch_block_t)(void);

@protocol OS_dispatch_queue <NSObject>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;

dispatch_queue_t dispatch_get_main_queue(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);

typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
