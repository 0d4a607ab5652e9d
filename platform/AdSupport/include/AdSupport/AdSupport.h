// Everything of the AdSupport library: the advertising identifier and the device's settings for it.
//
//   #include "AdSupport/AdSupport.h"
//   auto manager = std::static_pointer_cast<ASIdentifierManager>(class_getMethod<std::shared_ptr<NSObject>()>(cls, "sharedManager")());
//   vb::AdSupportControl::reset();
#pragma once

#include "AdSupport/ASIdentifierManager.h"
#include "AdSupport/AdSupportControl.h"
