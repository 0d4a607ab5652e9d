/*
 * Scripts the shared account device for tests and the driver. Each static call takes the device
 * mutex and then sets or reads fields, so scripting can run while stores answer on other threads.
 * Setters overwrite their field. Accounts, per-permission answers and recorded requests pile up
 * until reset(). Completions already started keep the answers they captured, whatever changes
 * afterwards.
 */
#include "Accounts/AccountsControl.h"

#include <mutex>

#include "Accounts/ACAccount.h"
#include "AccountsDevice.h"
#include "Foundation/NSUUID.h"

namespace vb {

using accounts::Device;
using accounts::device;
using accounts::facebookType;

void AccountsControl::reset() {
    std::lock_guard lock(device().mutex);
    Device& d = device();
    d.typePresent = true;
    d.accessGranted = false;
    d.accounts.clear();
    d.answer = AccessAnswer::Automatic;
    d.errorDescription.clear();
    d.permissionAnswers.clear();
    d.renewResult = ACAccountCredentialRenewResultRenewed;
    d.renewError = nullptr;
    d.requests.clear();
    d.renewCount = 0;
}

void AccountsControl::setFacebookAccountTypePresent(bool present) {
    std::lock_guard lock(device().mutex);
    device().typePresent = present;
}

// The account is built before locking. Each call gets a fresh random identifier, so adding the
// same user twice gives two accounts, both of the shared Facebook type.
void AccountsControl::addFacebookAccount(const std::string& username, const std::string& oauthToken) {
    auto account = std::make_shared<ACAccount>(facebookType(), NSUUID::UUID()->UUIDString(), username,
                                               ACAccountCredential::initWithOAuthToken(oauthToken));
    std::lock_guard lock(device().mutex);
    device().accounts.push_back(std::move(account));
}

void AccountsControl::setAccessGranted(bool granted) {
    std::lock_guard lock(device().mutex);
    device().accessGranted = granted;
}

// Replaces the answer and the text together, so calling it without text drops an earlier custom
// text.
void AccountsControl::setAccessAnswer(AccessAnswer answer, const std::string& errorDescription) {
    std::lock_guard lock(device().mutex);
    device().answer = answer;
    device().errorDescription = errorDescription;
}

void AccountsControl::setAccessAnswerForPermission(const std::string& permission, AccessAnswer answer,
                                                   const std::string& errorDescription) {
    std::lock_guard lock(device().mutex);
    // A second call for the same permission replaces its answer; only reset() removes entries.
    device().permissionAnswers[permission] = {answer, errorDescription};
}

void AccountsControl::setRenewAnswer(ACAccountCredentialRenewResult result, std::shared_ptr<NSError> error) {
    std::lock_guard lock(device().mutex);
    device().renewResult = result;
    device().renewError = std::move(error);
}

std::vector<AccessRequestRecord> AccountsControl::accessRequests() {
    std::lock_guard lock(device().mutex);
    // A copy of the list, but the recorded option dictionaries inside it are shared with the
    // device's own records.
    return device().requests;
}

int AccountsControl::renewRequestCount() {
    std::lock_guard lock(device().mutex);
    return device().renewCount;
}

}  // namespace vb
