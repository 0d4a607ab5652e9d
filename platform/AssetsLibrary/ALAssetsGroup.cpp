/*
 * A group is the saved-photos group when albumId_ is empty, and otherwise one album. Every query
 * asks the shared folder library at call time, on the caller's thread. Refused access makes reads
 * empty and makes additions fail.
 */
#include <AssetsLibrary/ALAssetsGroup.h>

#include "LibraryAccess.h"
#include "device/FolderPhotoLibrary.h"

using namespace vb::assets;

Value ALAssetsGroup::valueForProperty(const std::string& property) const {
    if (property == ALAssetsGroupPropertyName) return name_;
    if (property == ALAssetsGroupPropertyType)
        return static_cast<NSInteger>(albumId_.empty() ? ALAssetsGroupSavedPhotos : ALAssetsGroupAlbum);
    // The saved-photos group's id is kSavedPhotosId, which groupForURL maps back to it.
    const std::string id = albumId_.empty() ? kSavedPhotosId : albumId_;
    if (property == ALAssetsGroupPropertyPersistentID) return id;
    if (property == ALAssetsGroupPropertyURL) return NSURL::URLWithString("assets-library://group/?id=" + id);
    return Value();
}

NSInteger ALAssetsGroup::numberOfAssets() const {
    if (refused()) return 0;
    return static_cast<NSInteger>(albumId_.empty() ? library().assets().size() : library().assetsInAlbum(albumId_).size());
}

void ALAssetsGroup::enumerateAssetsUsingBlock(
    const std::function<void(std::shared_ptr<ALAsset>, NSUInteger, bool*)>& block) const {
    if (!block || refused()) return;
    // A snapshot, so changes made during enumeration do not affect this pass.
    const auto records = albumId_.empty() ? library().assets() : library().assetsInAlbum(albumId_);
    bool stop = false;
    for (size_t i = 0; i < records.size() && !stop; ++i) block(makeAsset(records[i]), i, &stop);
    // After a full pass, one more call with a null asset and NSNotFound marks the end. A block
    // that sets stop gets no end call.
    if (!stop) block(nullptr, static_cast<NSUInteger>(NSNotFound), &stop);
}

bool ALAssetsGroup::addAsset(const std::shared_ptr<ALAsset>& asset) {
    if (!asset || albumId_.empty() || refused()) return false;
    // The asset is found through its URL, so only assets with a valid id can be added.
    const std::string id = ALAssetIdFromURL(asset->defaultRepresentation()->url());
    return !id.empty() && library().addAssetToAlbum(id, albumId_);
}
