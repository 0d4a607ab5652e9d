/*
 * Describes the parameters of a dialog call. The base class raises an internal-inconsistency
 * exception for the method name and argument dictionary, so a subclass must supply both. The Open
 * Graph action subclass checks its action, then flattens it into the argument dictionary. Each
 * nested graph object becomes its id or url. Objects marked for creation stay whole, or are
 * rewritten into the older create-object form for bridge schemes older than a set version. The
 * lookup helpers for posted type, id or url, and nested images work only on the value passed in.
 */
#include "facebook/FBDialogsParams.h"

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "UIKit/UIImage.h"
#include "facebook/FBAppBridge.h"
#include "facebook/FBError.h"

namespace {

// Bridge versions before this one expect the type of an object to create under its own key.
constexpr const char* kCreateObjectOfTypeVersion = "20130410";
constexpr const char* kCreateObjectKey = "fbsdk:create_object";
constexpr const char* kCreateObjectOfTypeKey = "fbsdk:create_object_of_type";

// Yields a value only when its dictionary really is an FBGraphObject. A plain dictionary or a
// non-dictionary gives null, so plain nested dictionaries are neither checked nor flattened as
// graph objects.
std::shared_ptr<FBGraphObject> graphObjectIn(const Value& value) {
    return std::dynamic_pointer_cast<FBGraphObject>(value.dictionary());
}

}  // namespace

std::string FBDialogsParams::methodName() const {
    NSException::raise(NSInternalInconsistencyException, "You must override %@ in a subclass", "methodName");
}

std::shared_ptr<NSDictionary> FBDialogsParams::dictionaryMethodArgs() const {
    NSException::raise(NSInternalInconsistencyException, "You must override %@ in a subclass", "dictionaryMethodArgs");
}

std::shared_ptr<FBOpenGraphActionParams> FBOpenGraphActionParams::initWithAction(
    const std::shared_ptr<FBGraphObject>& action, const std::string& actionType, const std::string& previewPropertyName) {
    auto params = std::make_shared<FBOpenGraphActionParams>();
    params->action_ = action;
    params->actionType_ = actionType;
    params->previewPropertyName_ = previewPropertyName;
    return params;
}

// The action is rewrapped around a mutable copy of its dictionary rather than shared. The bridge
// scheme pointer is shared.
std::shared_ptr<FBDialogsParams> FBOpenGraphActionParams::copy() const {
    auto copy = makeEmpty();
    if (action_) copy->action_ = FBGraphObject::graphObjectWrappingDictionary(action_->mutableCopy());
    copy->actionType_ = actionType_;
    copy->previewPropertyName_ = previewPropertyName_;
    copy->bridgeScheme_ = bridgeScheme_;
    return copy;
}

// Returns null when the parameters are usable. Otherwise it returns an SDK-domain dialog error
// whose user info holds a reason code and a message. A later failed check overwrites an earlier
// one, so a missing preview property is reported even when an object was also invalid.
std::shared_ptr<NSError> FBOpenGraphActionParams::validate() const {
    std::string reason, message;
    if (!action_ || actionType_.empty() || previewPropertyName_.empty()) {
        reason = FBDialogsInvalidOpenGraphActionParameters;
        message = "You must supply the action, actionType, and previewPropertyName";
    } else {
        bool previewFound = false;
        for (const auto& [key, value] : *action_) {
            // A nested graph object passes only if it is marked for creation or carries an id or
            // url. For example, a graph object holding only a title fails.
            if (graphObjectIn(value) && !getPostedObjectTypeFromObject(value) && !getIdOrUrlFromObject(value)) {
                reason = FBDialogsInvalidOpenGraphObject;
                message =
                    "The Open Graph object must either have a url or id, or be marked for creation (e.g., constructed "
                    "by [FBGraphObject openGraphObjectForPost])";
            }
            if (key == previewPropertyName_) previewFound = true;
        }
        if (!previewFound) {
            reason = FBDialogsInvalidOpenGraphActionParameters;
            message = NSString::stringWithFormat("There was no object found for previewPropertyName [%@] on the action",
                                                 previewPropertyName_);
        }
    }
    if (reason.empty()) return nullptr;
    return NSError::errorWithDomain(
        FacebookSDKDomain, FBErrorDialog,
        NSDictionary::with({{FBErrorDialogReasonKey, reason}, {NSLocalizedFailureReasonErrorKey, message}}));
}

std::shared_ptr<NSDictionary> FBOpenGraphActionParams::dictionaryMethodArgs() const {
    auto args = NSDictionary::dictionary();
    if (action_) args->setObject(flattenGraphObjects(action_), "action");
    if (!actionType_.empty()) args->setObject(actionType_, "actionType");
    if (!previewPropertyName_.empty()) args->setObject(previewPropertyName_, "previewPropertyName");
    return args;
}

std::shared_ptr<NSDictionary> FBOpenGraphActionParams::flattenGraphObjects(
    const std::shared_ptr<NSDictionary>& dictionary) const {
    if (!dictionary) return nullptr;
    auto flat = NSDictionary::dictionary();
    // The image entry is copied as is, so it is never collapsed into an id or url. Every other
    // top-level value goes through flattenObject.
    for (const auto& [key, value] : *dictionary) flat->setObject(key == "image" ? value : flattenObject(value), key);
    return flat;
}

Value FBOpenGraphActionParams::flattenObject(const Value& object) const {
    if (auto graphObject = graphObjectIn(object)) {
        if (const Value type = getPostedObjectTypeFromObject(object)) {
            if (!bridgeScheme_ || bridgeScheme_->version() >= kCreateObjectOfTypeVersion) return object;
            // For older bridges, a copy is rewritten: the type moves under the older
            // create-object-of-type key, and the create-object marker and the type key are
            // removed. The caller's object is left unchanged.
            auto older = FBGraphObject::graphObjectWrappingDictionary(graphObject->mutableCopy());
            older->setObject(type, kCreateObjectOfTypeKey);
            older->removeObjectForKey(kCreateObjectKey);
            older->removeObjectForKey("type");
            return older;
        }
        // Any other graph object becomes its id, or its url when there is no id. With neither, the
        // object passes through unchanged.
        const Value idOrUrl = getIdOrUrlFromObject(object);
        return idOrUrl ? idOrUrl : object;
    }
    if (auto list = object.array()) {
        auto flat = NSArray::array();
        for (const Value& element : *list) flat->addObject(flattenObject(element));
        return flat;
    }
    return object;
}

// Depth-first search through nested dictionaries and arrays that stops at the first UIImage.
// Scalars and empty containers give false.
bool FBOpenGraphActionParams::containsUIImages(const Value& object) {
    if (object.objectAs<UIImage>()) return true;
    if (auto dictionary = object.dictionary()) {
        for (const auto& entry : *dictionary)
            if (containsUIImages(entry.second)) return true;
    } else if (auto list = object.array()) {
        for (const Value& element : *list)
            if (containsUIImages(element)) return true;
    }
    return false;
}

Value FBOpenGraphActionParams::getPostedObjectTypeFromObject(const Value& object) {
    auto dictionary = object.dictionary();
    if (!dictionary || !dictionary->containsKey(kCreateObjectKey) || !dictionary->containsKey("type")) return Value();
    return dictionary->objectForKey("type");
}

Value FBOpenGraphActionParams::getIdOrUrlFromObject(const Value& object) {
    auto dictionary = object.dictionary();
    if (!dictionary) return Value();
    if (Value id = dictionary->objectForKey("id")) return id;
    return dictionary->objectForKey("url");
}
