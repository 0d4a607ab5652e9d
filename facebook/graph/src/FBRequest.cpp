/*
 * Builds FBRequest objects that each describe one Graph API call: a session, a graph path or a
 * REST method, an HTTP method, parameters and an optional graph object for the body. The
 * class-level helpers take the session from FBRequestSessionAccess and pick the path, method and
 * parameters for one kind of call. The open graph helpers mark the object for posting and nest it
 * under "object" in a fresh body. startWithCompletionHandler hands the request to a new
 * FBRequestConnection and starts it. serializeURL turns a base URL and parameters into a query
 * string, leaving out attachments.
 */
#include "facebook/FBRequest.h"

#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIImage.h"
#include "facebook/FBAppEvents.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequestConnection.h"
#include "facebook/FBRequestSessionAccess.h"
#include "facebook/FBSession.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

// Every helper below that takes no session argument gets its session from this call.
std::shared_ptr<FBSession> activeSession() { return FBRequestSessionAccess::shared()->activeSessionIfOpen(); }

// The id text of a place or tag: a string as it is, else the object's "id".
std::string idText(const Value& object) { return object.string() ? *object.string() : FBUtility::stringFBIDFromObject(object); }

}  // namespace

// Gives an empty request: no session, path or parameters, and HTTPMethod_ keeps its default.
std::shared_ptr<FBRequest> FBRequest::init() { return initWithSession(nullptr, std::nullopt, nullptr, std::nullopt); }

std::shared_ptr<FBRequest> FBRequest::initWithSession(const std::shared_ptr<FBSession>& session,
                                                      const std::optional<std::string>& graphPath) {
    return initWithSession(session, graphPath, nullptr, std::nullopt);
}

std::shared_ptr<FBRequest> FBRequest::initWithSession(const std::shared_ptr<FBSession>& session,
                                                      const std::optional<std::string>& graphPath,
                                                      const std::shared_ptr<NSDictionary>& parameters,
                                                      const std::optional<std::string>& HTTPMethod) {
    // When HTTPMethod is absent, the member keeps its default. Parameters are added to the
    // request's own dictionary, so keys added to the caller's dictionary afterwards do not reach
    // the request.
    auto request = std::make_shared<FBRequest>();
    request->session_ = session;
    request->graphPath_ = graphPath;
    if (HTTPMethod) request->HTTPMethod_ = *HTTPMethod;
    if (parameters) request->parameters_->addEntriesFromDictionary(*parameters);
    return request;
}

std::shared_ptr<FBRequest> FBRequest::initForPostWithSession(const std::shared_ptr<FBSession>& session,
                                                             const std::string& graphPath,
                                                             const std::shared_ptr<FBGraphObject>& graphObject) {
    // POST is set here and set again by setGraphObject.
    auto request = initWithSession(session, graphPath, nullptr, std::string("POST"));
    request->setGraphObject(graphObject);
    return request;
}

std::shared_ptr<FBRequest> FBRequest::initWithSessionRestMethod(const std::shared_ptr<FBSession>& session,
                                                                const std::string& restMethod,
                                                                const std::shared_ptr<NSDictionary>& parameters,
                                                                const std::optional<std::string>& HTTPMethod) {
    // The graph path is left empty; the REST method names the call instead.
    auto request = initWithSession(session, std::nullopt, parameters, HTTPMethod);
    request->restMethod_ = restMethod;
    return request;
}

// Assigning any graph object, null included, switches the method to POST and overrides whatever
// the constructor set.
void FBRequest::setGraphObject(std::shared_ptr<FBGraphObject> object) {
    graphObject_ = std::move(object);
    HTTPMethod_ = "POST";
}

std::shared_ptr<FBRequest> FBRequest::requestForMe() { return initWithSession(activeSession(), std::string("me")); }

std::shared_ptr<FBRequest> FBRequest::requestForMyFriends() {
    // The field list includes "username" only when platform compatibility is enabled.
    const char* fields = FBSettings::isPlatformCompatibilityEnabled() ? "id,name,username,first_name,last_name"
                                                                      : "id,name,first_name,last_name";
    return initWithSession(activeSession(), std::string("me/friends"), NSDictionary::with({{"fields", fields}}),
                           std::string("GET"));
}

std::shared_ptr<FBRequest> FBRequest::requestForUploadPhoto(const std::shared_ptr<UIImage>& photo) {
    return initWithSession(activeSession(), std::string("me/photos"), NSDictionary::with({{"picture", Value(photo)}}),
                           std::string("POST"));
}

std::shared_ptr<FBRequest> FBRequest::requestForGraphPath(const std::string& graphPath) {
    return initWithSession(activeSession(), graphPath);
}

std::shared_ptr<FBRequest> FBRequest::requestForDeleteObject(const Value& object) {
    // The path is the object's id text, so an object whose "id" is "123" deletes path "123".
    return initWithSession(activeSession(), FBUtility::stringFBIDFromObject(object), nullptr, std::string("DELETE"));
}

std::shared_ptr<FBRequest> FBRequest::requestForPostWithGraphPath(const std::string& graphPath,
                                                                  const std::shared_ptr<FBGraphObject>& graphObject) {
    return initForPostWithSession(activeSession(), graphPath, graphObject);
}

std::shared_ptr<FBRequest> FBRequest::requestWithGraphPath(const std::string& graphPath,
                                                           const std::shared_ptr<NSDictionary>& parameters,
                                                           const std::optional<std::string>& HTTPMethod) {
    return initWithSession(activeSession(), graphPath, parameters, HTTPMethod);
}

std::shared_ptr<FBRequest> FBRequest::requestForPostStatusUpdate(const std::string& message) {
    // Delegates with no place and no tags, so only "message" is sent.
    return requestForPostStatusUpdate(message, Value(), {});
}

std::shared_ptr<FBRequest> FBRequest::requestForPostStatusUpdate(const std::string& message, const Value& place,
                                                                 const std::vector<Value>& tags) {
    // Place and tags accept either id strings or objects with an "id". For example, place "110"
    // with tags {"id":"1"} and "2" gives place=110 and tags=1,2. An empty tag list joins to "",
    // and the tags key is then left out.
    auto parameters = NSDictionary::with({{"message", message}});
    if (place) parameters->setObject(idText(place), "place");
    std::vector<std::string> ids;
    for (const Value& tag : tags) ids.push_back(idText(tag));
    const std::string joined = NSString::componentsJoinedByString(ids, ",");
    if (!joined.empty()) parameters->setObject(joined, "tags");
    return requestWithGraphPath("me/feed", parameters, std::string("POST"));
}

std::shared_ptr<FBRequest> FBRequest::requestForPlacesSearchAtCoordinate(CLLocationCoordinate2D coordinate,
                                                                         NSInteger radiusInMeters,
                                                                         NSInteger resultsLimit,
                                                                         const std::string& searchText) {
    // Numbers are sent as text. Limit 20, radius 1000 and coordinate (37.5, -122.25) give limit
    // "20", distance "1000" and center "37.500000,-122.250000", since %lf prints six decimals.
    auto parameters = NSDictionary::with({
        {"type", "place"},
        {"limit", NSString::stringWithFormat("%ld", static_cast<long>(resultsLimit))},
        {"center", NSString::stringWithFormat("%lf,%lf", coordinate.latitude, coordinate.longitude)},
        {"distance", NSString::stringWithFormat("%ld", static_cast<long>(radiusInMeters))},
    });
    // The q key is sent only for non-empty search text.
    if (!searchText.empty()) parameters->setObject(searchText, "q");
    return requestWithGraphPath("search", parameters, std::string("GET"));
}

std::shared_ptr<FBRequest> FBRequest::requestForCustomAudienceThirdPartyID(const std::shared_ptr<FBSession>& session) {
    return FBAppEvents::customAudienceThirdPartyIDRequest(session);
}

std::shared_ptr<FBRequest> FBRequest::requestForPostOpenGraphObject(const std::shared_ptr<FBGraphObject>& object) {
    // Null gives a null request. The caller's object is changed in place: its post flag is set
    // before it is nested under "object".
    if (!object) return nullptr;
    object->setProvisionedForPost(true);
    auto body = FBGraphObject::graphObject();
    body->setObject(Value(std::static_pointer_cast<NSDictionary>(object)), "object");
    // The path takes the object's "type" entry, so type "book" posts to "me/objects/book".
    return requestForPostWithGraphPath(NSString::stringWithFormat("me/objects/%@", (*object)["type"]), body);
}

std::shared_ptr<FBRequest> FBRequest::requestForPostOpenGraphObjectWithType(
    const Value& type, const Value& title, const Value& image, const Value& url, const Value& description,
    const std::shared_ptr<NSDictionary>& objectProperties) {
    auto object = FBGraphObject::openGraphObjectForPostWithType(type, title, image, url, description);
    // Supplied properties replace the empty "data" object the factory created. A properties
    // dictionary that is already a graph object is stored as the same instance.
    if (objectProperties)
        object->setObject(Value(std::static_pointer_cast<NSDictionary>(
                              FBGraphObject::graphObjectWrappingDictionary(objectProperties))),
                          "data");
    return requestForPostOpenGraphObject(object);
}

std::shared_ptr<FBRequest> FBRequest::requestForUpdateOpenGraphObject(const std::shared_ptr<FBGraphObject>& object) {
    if (!object) return nullptr;
    // The path comes from the object's own "id" entry.
    return requestForUpdateOpenGraphObjectWithId((*object)["id"], object);
}

std::shared_ptr<FBRequest> FBRequest::requestForUpdateOpenGraphObjectWithId(
    const Value& objectId, const std::shared_ptr<FBGraphObject>& graphObject) {
    if (!graphObject) return nullptr;
    // Like the post helper, this sets the flag on the caller's object and nests it under "object"
    // in a fresh body, posted to the id path.
    graphObject->setProvisionedForPost(true);
    auto body = FBGraphObject::graphObject();
    body->setObject(Value(std::static_pointer_cast<NSDictionary>(graphObject)), "object");
    return requestForPostWithGraphPath(objectId.stringValue(), body);
}

std::shared_ptr<FBRequest> FBRequest::requestForUpdateOpenGraphObjectWithId(
    const Value& objectId, const Value& title, const Value& image, const Value& url, const Value& description,
    const std::shared_ptr<NSDictionary>& objectProperties) {
    // No type is passed, so the update carries only the given fields. The id is written into the
    // object and read back by requestForUpdateOpenGraphObject as the path, so it is also sent in
    // the body.
    auto object = FBGraphObject::openGraphObjectForPostWithType(Value(), title, image, url, description);
    object->setObject(FBUtility::stringFBIDFromObject(objectId), "id");
    if (objectProperties)
        object->setObject(Value(std::static_pointer_cast<NSDictionary>(
                              FBGraphObject::graphObjectWrappingDictionary(objectProperties))),
                          "data");
    return requestForUpdateOpenGraphObject(object);
}

std::shared_ptr<FBRequest> FBRequest::requestForUploadStagingResourceWithImage(const std::shared_ptr<UIImage>& photo) {
    return initWithSession(activeSession(), std::string("me/staging_resources"),
                           NSDictionary::with({{"file", Value(photo)}}), std::string("POST"));
}

// A new connection is made on every call; it is returned after start, holding this request
// together with its handler.
std::shared_ptr<FBRequestConnection> FBRequest::startWithCompletionHandler(FBRequestHandler handler) {
    auto connection = createRequestConnection();
    connection->addRequest(self<FBRequest>(), std::move(handler));
    connection->start();
    return connection;
}

std::shared_ptr<FBRequestConnection> FBRequest::createRequestConnection() { return FBRequestConnection::init(); }

std::string FBRequest::serializeURL(const std::string& baseUrl, const std::shared_ptr<NSDictionary>& params,
                                    const std::string& httpMethod) {
    // The escaped copy is used only to detect an existing query; the result begins with the
    // unescaped baseUrl.
    const std::string escaped = NSString::stringByAddingPercentEscapes(baseUrl);
    const auto parsed = NSURL::URLWithString(escaped);
    // A '?' counts only if it comes before any '#' and the escaped text parses. For example,
    // "a?b=1" with {"c":"2"} gives "a?b=1&c=2", while "a#x?y" gets a '?'.
    const bool hasQuery = parsed && escaped.substr(0, escaped.find('#')).find('?') != std::string::npos;
    std::vector<std::string> pairs;
    if (params) {
        for (const auto& [key, value] : *params) {
            // Attachments cannot travel in a query, so they are always left out; under GET a
            // developer-error entry is also logged.
            if (FBRequestConnection::isAttachment(value)) {
                if (httpMethod == "GET")
                    FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, "can not use GET to upload a file");
                continue;
            }
            // Only values are URL-encoded, via stringValue; keys are appended as they are.
            pairs.push_back(key + "=" + FBUtility::stringByURLEncodingString(value.stringValue()));
        }
    }
    // With no params, or with only attachments, the result still ends in "?" or "&".
    return baseUrl + (hasQuery ? "&" : "?") + NSString::componentsJoinedByString(pairs, "&");
}

// Prints pointers for the request and its session. Each optional part appears only when set, and
// the graph object's "id" is added when present.
std::string FBRequest::description() const {
    std::string text = NSString::stringWithFormat("<%@: %p, session: %p", std::string("FBRequest"),
                                                  static_cast<const void*>(this),
                                                  static_cast<const void*>(session_.get()));
    if (graphPath_) text += NSString::stringWithFormat(", graphPath: %@", *graphPath_);
    if (graphObject_) {
        text += NSString::stringWithFormat(", graphObject: %@", graphObject_->description());
        if (const Value id = (*graphObject_)["id"]) text += NSString::stringWithFormat(" (id=%@)", id);
    }
    if (restMethod_) text += NSString::stringWithFormat(", restMethod: %@", *restMethod_);
    if (!HTTPMethod_.empty()) text += NSString::stringWithFormat(", HTTPMethod: %@", HTTPMethod_);
    return text + NSString::stringWithFormat(", parameters: %@>", parameters_->description());
}
