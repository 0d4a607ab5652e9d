// A clean client for each test: a private sandbox (user defaults), an empty information dictionary,
// settings, logger and utility state as at process start, the main loop and a virtual clock.
#pragma once

#include <memory>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSUserDefaults.h"
#include "facebook/FBLogger.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"
#include "platform_test_support/main_loop_fixture.h"
#include "support/test_paths.h"

namespace vb::test {

class FacebookTest : public MainLoopTest {
protected:
    FacebookTest() {
        Sandbox::setRoot(sandbox_.path());
        NSUserDefaults::resetStandardUserDefaults();
        setInfo(NSDictionary::dictionary());
    }
    ~FacebookTest() override {
        FBSettings::resetForTesting();
        FBLogger::resetForTesting();
        FBUtility::resetForTesting();
        NSUserDefaults::resetStandardUserDefaults();
    }
    // Replaces the information dictionary and forgets every value read from the previous one.
    void setInfo(std::shared_ptr<NSDictionary> info) {
        NSBundle::mainBundle()->setInfoDictionary(std::move(info));
        FBSettings::resetForTesting();
        FBLogger::resetForTesting();
        FBUtility::resetForTesting();
    }

private:
    TempDir sandbox_;
};

}  // namespace vb::test
