// Every UIKit class in one include.
//
//   #include <UIKit/UIKit.h>
//   auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
//   window->setRootViewController(controller);  window->makeKeyAndVisible();
#pragma once

#include <UIKit/NSLayoutConstraint.h>
#include <UIKit/UIActionSheet.h>
#include <UIKit/UIActivity.h>
#include <UIKit/UIActivityIndicatorView.h>
#include <UIKit/UIActivityViewController.h>
#include <UIKit/UIAlertPanel.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIAppearance.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIBarButtonItem.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIDisplayCycle.h>
#include <UIKit/UIDocument.h>
#include <UIKit/UIDocumentInteractionController.h>
#include <UIKit/UIEvent.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIGeometryKeyedCoding.h>
#include <UIKit/UIGestureRecognizer.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UIInterfaceDriver.h>
#include <UIKit/UILabel.h>
#include <UIKit/UILongPressGestureRecognizer.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UINavigationItem.h>
#include <UIKit/UINib.h>
#include <UIKit/UIPanGestureRecognizer.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UIPickerView.h>
#include <UIKit/UIPopoverBackgroundView.h>
#include <UIKit/UIPopoverController.h>
#include <UIKit/UIResponder.h>
#include <UIKit/UISavedPhotosAlbum.h>
#include <UIKit/UIScreen.h>
#include <UIKit/UIScrollView.h>
#include <UIKit/UISlider.h>
#include <UIKit/UIStringDrawing.h>
#include <UIKit/UISwipeGestureRecognizer.h>
#include <UIKit/UISwitch.h>
#include <UIKit/UITableView.h>
#include <UIKit/UITableViewCell.h>
#include <UIKit/UITableViewController.h>
#include <UIKit/UITapGestureRecognizer.h>
#include <UIKit/UIToolbar.h>
#include <UIKit/UITouch.h>
#include <UIKit/UIView.h>
#include <UIKit/UIViewController.h>
#include <UIKit/UIWebPageText.h>
#include <UIKit/UIWebView.h>
#include <UIKit/UIWindow.h>
