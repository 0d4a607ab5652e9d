// Everything of the AssetsLibrary stand-in: the photo library, its groups, assets and representations.
//
//   #include <AssetsLibrary/AssetsLibrary.h>
//   auto library = ALAssetsLibrary::init();
//   library->assetForURL(url, [](std::shared_ptr<ALAsset> asset) { ... }, [](std::shared_ptr<NSError>) {});
#pragma once

#include <AssetsLibrary/ALAsset.h>
#include <AssetsLibrary/ALAssetRepresentation.h>
#include <AssetsLibrary/ALAssetsGroup.h>
#include <AssetsLibrary/ALAssetsLibrary.h>
