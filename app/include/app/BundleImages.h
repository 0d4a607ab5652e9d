// The application bundle's images: every small picture the screens ask UIImage::imageNamed for (share
// icons, toolbar glyphs, list arrows, crop and turn tools), drawn in code on first use and kept.
//
//   app::installBundleImages();   // at launch: UIImage::imageNamed answers from here
//   auto grid = UIImage::imageNamed("PBPhotoBrowser.bundle/images/UIBarButtonItemGrid.png");
//   for (const std::string& name : app::bundleImageNames()) assert(app::bundleImageNamed(name));
#pragma once

#include <UIKit/UIImage.h>

#include <memory>
#include <string>
#include <vector>

namespace app {

// The picture the bundle holds under `name` (drawn once at the screen's scale, then shared); null, and the
// name kept in missingBundleImageNames, for a name it does not hold.
std::shared_ptr<UIImage> bundleImageNamed(const std::string& name);
// Every name the bundle holds, in a fixed order.
std::vector<std::string> bundleImageNames();
// Names asked for since start-up that the bundle does not hold, each once, in the order asked.
std::vector<std::string> missingBundleImageNames();
// Makes bundleImageNamed the answer of UIImage::imageNamed.
void installBundleImages();

}  // namespace app
