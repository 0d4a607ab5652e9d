/*
 * Holds one dialog call: a method name with argument, result and client-state dictionaries. The
 * factory swaps a null argument dictionary for an empty one. The debug description lists only the
 * dictionaries that are set.
 */
#include "facebook/FBDialogsData.h"

#include "Foundation/NSString.h"

std::shared_ptr<FBDialogsData> FBDialogsData::initWithMethod(const std::string& method,
                                                             const std::shared_ptr<NSDictionary>& arguments) {
    auto data = std::make_shared<FBDialogsData>();
    data->method_ = method;
    data->arguments_ = arguments ? arguments : NSDictionary::dictionary();
    return data;
}

std::string FBDialogsData::description() const {
    std::string text =
        NSString::stringWithFormat("<%@: %p, method: %@", className(), static_cast<const void*>(this), method_);
    if (arguments_) text += NSString::stringWithFormat("\n arguments: %@", arguments_->description());
    if (results_) text += NSString::stringWithFormat("\n results: %@", results_->description());
    if (clientState_) text += NSString::stringWithFormat("\n clientState: %@", clientState_->description());
    // The closing bracket is added last so the optional sections sit inside it.
    return text + ">";
}
