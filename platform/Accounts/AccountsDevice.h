// The one scripted device behind every store of the process, and its Facebook account type.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Accounts/ACAccount.h"
#include "Accounts/AccountsControl.h"

namespace vb::accounts {

struct Device {
    std::mutex mutex;
    bool typePresent = true;
    bool accessGranted = false;
    std::vector<std::shared_ptr<ACAccount>> accounts;
    vb::AccessAnswer answer = vb::AccessAnswer::Automatic;
    std::string errorDescription;
    std::map<std::string, std::pair<vb::AccessAnswer, std::string>> permissionAnswers;
    ACAccountCredentialRenewResult renewResult = ACAccountCredentialRenewResultRenewed;
    std::shared_ptr<NSError> renewError;
    std::vector<vb::AccessRequestRecord> requests;
    int renewCount = 0;
};

// Lives for the whole run.
Device& device();
// The device's Facebook type (one object); its accessGranted() reads the device.
const std::shared_ptr<ACAccountType>& facebookType();

}  // namespace vb::accounts
