// Arguments of a native dialog, checked before they leave. FBOpenGraphActionParams shares an Open Graph
// action; its objects travel as ids or urls unless they are to be created with the post.
//
//   auto params = FBOpenGraphActionParams::initWithAction(action, "books.reads", "book");
//   params->setBridgeScheme(scheme);
//   if (auto error = params->validate()) report(error);     // code 7 with a reason
//   auto args = params->dictionaryMethodArgs();
#pragma once

#include <memory>
#include <string>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "facebook/FBGraphObject.h"

class FBAppBridgeScheme;

inline constexpr const char* FBDialogsInvalidOpenGraphActionParameters = "DialogInvalidOpenGraphActionParameters";
inline constexpr const char* FBDialogsInvalidOpenGraphObject = "DialogInvalidOpenGraphObject";

// Abstract: methodName and dictionaryMethodArgs raise NSInternalInconsistencyException unless overridden.
class FBDialogsParams : public NSObject {
public:
    virtual std::string methodName() const;
    virtual std::shared_ptr<NSDictionary> dictionaryMethodArgs() const;
    virtual std::shared_ptr<NSError> validate() const { return nullptr; }
    // A fresh instance of the same class.
    virtual std::shared_ptr<FBDialogsParams> copy() const { return std::make_shared<FBDialogsParams>(); }
};

class FBOpenGraphActionParams : public FBDialogsParams {
public:
    static std::shared_ptr<FBOpenGraphActionParams> initWithAction(const std::shared_ptr<FBGraphObject>& action,
                                                                   const std::string& actionType,
                                                                   const std::string& previewPropertyName);

    std::string methodName() const override { return "ogshare"; }
    // {"action": flattened, "actionType", "previewPropertyName"}, each when set.
    std::shared_ptr<NSDictionary> dictionaryMethodArgs() const override;
    // Code 7 with FBErrorDialogReasonKey and a failure reason; none when the action can be shared.
    std::shared_ptr<NSError> validate() const override;
    // The action copied, the same bridge scheme.
    std::shared_ptr<FBDialogsParams> copy() const override;

    const std::shared_ptr<FBGraphObject>& action() const { return action_; }
    void setAction(const std::shared_ptr<FBGraphObject>& action) { action_ = action; }
    const std::string& actionType() const { return actionType_; }
    void setActionType(const std::string& type) { actionType_ = type; }
    const std::string& previewPropertyName() const { return previewPropertyName_; }
    void setPreviewPropertyName(const std::string& name) { previewPropertyName_ = name; }
    const std::shared_ptr<FBAppBridgeScheme>& bridgeScheme() const { return bridgeScheme_; }
    void setBridgeScheme(const std::shared_ptr<FBAppBridgeScheme>& scheme) { bridgeScheme_ = scheme; }

    // Every value but the one under "image" flattened, in a copy.
    std::shared_ptr<NSDictionary> flattenGraphObjects(const std::shared_ptr<NSDictionary>& dictionary) const;
    // An object to be created keeps its form (with its type moved to "fbsdk:create_object_of_type" for
    // bridge versions before 20130410); any other graph object becomes its id or url; lists element-wise.
    Value flattenObject(const Value& object) const;
    static bool containsUIImages(const Value& object);
    // The "type" of an object marked with "fbsdk:create_object"; none otherwise.
    static Value getPostedObjectTypeFromObject(const Value& object);
    // "id", else "url".
    static Value getIdOrUrlFromObject(const Value& object);

protected:
    virtual std::shared_ptr<FBOpenGraphActionParams> makeEmpty() const { return std::make_shared<FBOpenGraphActionParams>(); }

private:
    std::shared_ptr<FBGraphObject> action_;
    std::string actionType_;
    std::string previewPropertyName_;
    std::shared_ptr<FBAppBridgeScheme> bridgeScheme_;
};

class FBOpenGraphActionShareDialogParams : public FBOpenGraphActionParams {
protected:
    std::shared_ptr<FBOpenGraphActionParams> makeEmpty() const override {
        return std::make_shared<FBOpenGraphActionShareDialogParams>();
    }
};
