// The Social framework: the compose sheet of the social services.
//
//   #include <Social/Social.h>
//   auto sheet = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeTwitter);
#pragma once

#include <Social/SLComposeViewController.h>
