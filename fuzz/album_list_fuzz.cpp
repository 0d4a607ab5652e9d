// The social network's album-list answer as the sharer reads it: any JSON gives either albums that all
// have a string id and name, or an error, never both; the picker's wheel over them stays in range.
#include <Foundation/Foundation.h>

#include <cstdint>
#include <cstdlib>

#include "sharing/FacebookPhotoSharer.h"
#include "sharing/PopUpViewController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Value answer = Value::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    std::shared_ptr<NSError> error;
    auto albums = sharing::albumsFromGraphAnswer(answer, &error);
    if (!albums != !!error) std::abort();
    if (!albums) return 0;
    if (albums->count() == 0) std::abort();
    for (const Value& album : *albums)
        if (!album["id"].string() || !album["name"].string()) std::abort();
    // The wheel's arithmetic over the list, without a screen.
    auto popUp = PopUpViewController::initWithAlbums(albums);
    const auto count = static_cast<NSInteger>(albums->count());
    for (NSInteger row : {NSInteger(0), count - 1, count * 10, count * 21 - 1})
        if (!popUp->titleForRow(*UIPickerView::initWithFrame(CGRectZero), row, 0)) std::abort();
    return 0;
}
