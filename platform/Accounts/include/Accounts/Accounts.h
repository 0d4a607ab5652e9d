// Everything of the Accounts library: the device's accounts, their store, and the device's script.
//
//   #include "Accounts/Accounts.h"
//   auto store = std::static_pointer_cast<ACAccountStore>(cls->create());
//   vb::AccountsControl::addFacebookAccount("ann", "token-1");
#pragma once

#include "Accounts/ACAccount.h"
#include "Accounts/ACAccountCredential.h"
#include "Accounts/ACAccountStore.h"
#include "Accounts/ACAccountType.h"
#include "Accounts/AccountsControl.h"
