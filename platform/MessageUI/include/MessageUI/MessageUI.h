// Everything of the MessageUI stand-in: the mail composer.
//
//   #include <MessageUI/MessageUI.h>
//   if (MFMailComposeViewController::canSendMail()) controller->presentViewController(MFMailComposeViewController::init(), true);
//   device::Presenter::shared().pressButton("Send");
#pragma once

#include <MessageUI/MFMailComposeViewController.h>
