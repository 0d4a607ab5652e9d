// Everything of the Foundation stand-in in one include.
//
//   #include "Foundation/Foundation.h"
//   auto defaults = NSUserDefaults::standardUserDefaults();
//   NSLog("%@", defaults->objectForKey("StartWithEffect"));
#pragma once

#include "Foundation/Clock.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSCache.h"
#include "Foundation/NSCoder.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSIndexPath.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSLock.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSProcessInfo.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimer.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSUUID.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/Value.h"
