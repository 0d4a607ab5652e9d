// A view a collection view shows for one element. This is the part the layouts and the data model read:
// the reuse identifier, the owning collection view and the layout attributes last applied. The view
// behaviour (geometry applied to the view, cells, selection look) builds on top of it.
#pragma once

#include "toolkit/RCCollectionViewLayoutAttributes.h"

#include <Foundation/NSObject.h>

#include <memory>
#include <string>

class RCCollectionView;

class RCCollectionReusableView : public NSObject {
public:
    ~RCCollectionReusableView() override = default;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& identifier) { reuseIdentifier_ = identifier; }
    std::shared_ptr<RCCollectionView> collectionView() const { return collectionView_.lock(); }
    void setCollectionView(const std::shared_ptr<RCCollectionView>& collectionView) { collectionView_ = collectionView; }
    // The attributes last applied; null before the first.
    const std::shared_ptr<RCCollectionViewLayoutAttributes>& layoutAttributes() const { return layoutAttributes_; }
    // Keeps the attributes (shared, not copied).
    virtual void applyLayoutAttributes(const std::shared_ptr<RCCollectionViewLayoutAttributes>& attributes) {
        layoutAttributes_ = attributes;
    }

private:
    std::string reuseIdentifier_;
    std::weak_ptr<RCCollectionView> collectionView_;
    std::shared_ptr<RCCollectionViewLayoutAttributes> layoutAttributes_;
};
