// Captures kept for later: the shown photo and every source photo written into the album "Corvantine VB
// Saved Sessions", and the lists of their asset URLs recorded in the user defaults under "savedSets"
// (processed photo's URL -> [that URL, source 0, source 1, ...]).
//
//   SavedCapture::storePhotoSetWithImageDocument(doc, bitmapInfo, shown, [](std::shared_ptr<NSError> e) { ... });
//   SavedCapture::syncSavedCapturesWithCompletionBlock([] { if (SavedCapture::hasSavedCaptures()) ...; });
//   if (auto urls = SavedCapture::photoSetURLsContainingURL(picked)) SavedCapture::initImageDocument(doc, *urls, done);
//
// The long operations run on the default global queue and wait there for the photo library, which answers on
// its own thread; their blocks run on that global queue. Every change of the records happens under one lock, so
// a reconcile and a store never undo each other.
#pragma once

#include <UIKit/UIImage.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImageDocument.h"

inline constexpr const char* kSavedSetsKey = "savedSets";
inline constexpr const char* kSavedSessionsAlbum = "Corvantine VB Saved Sessions";
inline constexpr const char* kCorvantineErrorDomain = "Corvantine";

class SavedCapture {
public:
    using ErrorBlock = std::function<void(std::shared_ptr<NSError> error)>;

    SavedCapture() = delete;

    // Writes the bytes atomically as Documents/<fileName>. Only a plain file name is taken: one with a path
    // separator, "." or ".." writes nothing. False when nothing was written.
    static bool writeNSDataWithPointer(const uint8_t* bytes, std::size_t size, const std::string& fileName);

    // The records as stored, or a new empty dictionary when there are none (or they are not a dictionary).
    static std::shared_ptr<NSDictionary> getSetDict();
    static void setSetDict(const std::shared_ptr<NSDictionary>& sets);

    // Forgets every set one of whose photos is gone from the library (a bad or unreadable URL counts as gone),
    // then calls the block. While the library refuses access nothing is forgotten: the sets are unavailable,
    // not lost.
    static void syncSavedCapturesWithCompletionBlock(std::function<void()> completion);
    static bool hasSavedCaptures();
    // The list of the set keyed by url, else of the first set holding it; nullopt when none does. Entries that
    // are not strings are skipped.
    static std::optional<std::vector<std::string>> photoSetURLsContainingURL(const std::string& url);
    // Records one set, replacing a set under the same key.
    static void storePhotoSetURLsWithKey(const std::string& key, const std::vector<std::string>& urls);
    static void deletePhotoSetContainingURL(const std::string& url);

    // Loads the set's source photos (urls[1...]) into the document: size and orientation from the photos,
    // the middle one's metadata to save, the source set rebuilt as packed RGB. The block hears null, or the
    // error "Unable to load image" (domain "Corvantine", code -1) when a photo cannot be loaded; the document
    // is then left as it was.
    static void initImageDocument(const std::shared_ptr<ImageDocument>& document, const std::vector<std::string>& urls,
                                  ErrorBlock completion);
    // Writes the shown photo and each source photo (JPEG at 0.95, its own metadata), one at a time, shown photo
    // first, then records the set. A failed write records nothing and hands the block its error.
    static void storePhotoSetWithImageDocument(const std::shared_ptr<ImageDocument>& document, uint32_t bitmapInfo,
                                               const std::shared_ptr<UIImage>& processedPhoto, ErrorBlock completion);

    // Test seam: called on the reconcile's queue once it has read the records and before it looks anything up.
    static void setReconcileReadObserver(std::function<void()> observer);
};
