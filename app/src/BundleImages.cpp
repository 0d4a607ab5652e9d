/*
 * Turns image names into pictures drawn at run time. Once installBundleImages hands
 * bundleImageNamed to UIImage as its named-image resolver, each request is looked up in a cache,
 * otherwise drawn from the drawing of that name and cached. Names with no drawing are recorded
 * once and logged once, and can be listed for checking. A single mutex guards the cache and the
 * missing list.
 */
#include "app/BundleImages.h"

#include <Foundation/NSLog.h>
#include <UIKit/UIGraphics.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "BundleImageDrawings.h"

namespace app {
namespace {

// Drawn at twice the points, so the pictures stay crisp on the sharper screens.
constexpr CGFloat kScale = 2;

// The cache of drawn images and the names asked for with no drawing, both guarded by mutex.
struct Store {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UIImage>> drawn;
    std::vector<std::string> missing;
};

Store& store() {
    static Store s;
    return s;
}

std::shared_ptr<UIImage> draw(const bundle::Drawing& d) {
    // A transparent context (false means not opaque) of the drawing's points at twice the scale: a
    // 63-point icon becomes 126 pixels square.
    UIGraphicsBeginImageContextWithOptions(d.size, false, kScale);
    d.draw(UIGraphicsGetCurrentContext(), d.size);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

std::shared_ptr<UIImage> bundleImageNamed(const std::string& name) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A cached image is returned without drawing again, so each picture is drawn at most once.
    if (auto it = s.drawn.find(name); it != s.drawn.end()) return it->second;
    const auto& all = bundle::drawings();
    // A linear search of the table by exact name.
    const auto found = std::find_if(all.begin(), all.end(), [&](const bundle::Drawing& d) { return d.name == name; });
    if (found == all.end()) {
        if (std::find(s.missing.begin(), s.missing.end(), name) == s.missing.end()) {
            s.missing.push_back(name);
            NSLog("Bundle: no image named \"%@\"", name);  // once, so a screen's missing picture can be found
        }
        // An unknown name returns null each time, while the log line appears only the first time.
        return nullptr;
    }
    // Drawing happens while the lock is held, so concurrent requests wait rather than draw the
    // same picture twice.
    return s.drawn[name] = draw(*found);
}

std::vector<std::string> bundleImageNames() {
    std::vector<std::string> names;
    // Taken from the table, so this lists every name, drawn or not.
    for (const auto& d : bundle::drawings()) names.push_back(d.name);
    return names;
}

std::vector<std::string> missingBundleImageNames() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy, so callers read it outside the lock.
    return s.missing;
}

void installBundleImages() { UIImage::setNamedImageResolver(bundleImageNamed); }

}  // namespace app
