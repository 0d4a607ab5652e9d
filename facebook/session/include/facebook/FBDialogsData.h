// One native dialog call's method, arguments, client state and results, as carried to the Facebook
// application and back.
//
//   auto data = FBDialogsData::initWithMethod("share", NSDictionary::with({{"link", "https://example.com"}}));
//   data->setClientState(NSDictionary::with({{"step", 2}}));
//   ... later, from the answer: data->results()
#pragma once

#include <memory>
#include <string>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSObject.h"

class FBDialogsData : public NSObject {
public:
    // No arguments: an empty dictionary.
    static std::shared_ptr<FBDialogsData> initWithMethod(const std::string& method,
                                                         const std::shared_ptr<NSDictionary>& arguments);

    const std::string& method() const { return method_; }
    const std::shared_ptr<NSDictionary>& arguments() const { return arguments_; }
    const std::shared_ptr<NSDictionary>& clientState() const { return clientState_; }
    void setClientState(const std::shared_ptr<NSDictionary>& state) { clientState_ = state; }
    const std::shared_ptr<NSDictionary>& results() const { return results_; }
    void setResults(const std::shared_ptr<NSDictionary>& results) { results_ = results; }

    bool isValid() const { return !method_.empty(); }
    std::string description() const override;

private:
    std::string method_;
    std::shared_ptr<NSDictionary> arguments_;
    std::shared_ptr<NSDictionary> clientState_;
    std::shared_ptr<NSDictionary> results_;
};
