// Everything of the Foundation stand-in in one include.
//
//   #include "Foundation/Foundation.h"
//   auto defaults = NSUserDefaults::standardUserDefaults();
//   NSLog("%@", defaults->objectForKey("StartWithEffect"));
#pragma once

#include "Foundation/Clock.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "Foundation/NSException.h"
#include "Foundation/NSIndexPath.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimer.h"
#include "Foundation/Value.h"
