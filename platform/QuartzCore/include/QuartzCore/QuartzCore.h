// Everything of the QuartzCore stand-in.
//
//   #include <QuartzCore/QuartzCore.h>
//   layer->addAnimation(CABasicAnimation::animationWithKeyPath("opacity"), "fade");
//   CATransaction::begin();  layer->setOpacity(0);  CATransaction::commit();
#pragma once

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CABasicAnimation.h>
#include <QuartzCore/CAGradientLayer.h>
#include <QuartzCore/CAKeyframeAnimation.h>
#include <QuartzCore/CALayer.h>
#include <QuartzCore/CALayerDelegate.h>
#include <QuartzCore/CATransaction.h>
#include <QuartzCore/CATransform3D.h>
#include <QuartzCore/CATransition.h>
