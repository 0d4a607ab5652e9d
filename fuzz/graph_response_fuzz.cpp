// The request connection's reader of answers: the body of an exchange for one, two or three queued
// requests (picked by the first byte, with the status by the second), turned into items, each item into a
// result or an error, and each error unpacked and read for its developer hint, as delivery does.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "Foundation/NSData.h"
#include "facebook/FBError.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        FBSettings::setLoggingBehavior(std::set<std::string>{});
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    static const NSInteger statuses[] = {200, 201, 204, 302, 400, 404, 500, 0};
    const size_t requests = data[0] % 3 + 1;
    const NSInteger status = statuses[data[1] % 8];
    auto connection = FBRequestConnection::init();
    for (size_t i = 0; i < requests; ++i) connection->addRequest(FBRequest::requestForGraphPath("me"), nullptr);

    std::shared_ptr<NSError> error;
    const Value items = connection->parseJSONResponse(NSData::dataWithBytes(data + 2, size - 2), &error, status);
    if (error) {
        if (error->domain() != FacebookSDKDomain || items) std::abort();
        return 0;
    }
    auto array = items.array();
    if (!array || (requests == 1 && array->count() != 1)) std::abort();  // one request always gets its one item
    FBRequestConnection::registerTokensInAnswer(items);
    for (NSUInteger i = 0; i < array->count(); ++i) {
        const Value item = array->objectAtIndex(i);
        if (auto itemError = connection->errorFromResult(item)) {
            auto delivered = connection->unpackIndividualJSONResponseError(itemError);
            FBRequestConnection::logDeveloperError(delivered, FBRequest::requestForGraphPath("me"));
            FBErrorUtility::errorCategoryForError(delivered);
            FBRequestConnection::isInvalidSessionError(delivered, i);
        } else if (item.dictionary()) {
            FBGraphObject::graphObjectWrappingObject(item["body"]);
        }
    }
    auto whole = connection->checkConnectionError(nullptr, status, items);
    connection->unpackIndividualJSONResponseError(whole);
    return 0;
}
