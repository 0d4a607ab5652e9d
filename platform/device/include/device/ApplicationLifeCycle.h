// The running application's life on the device: the system and the person move it between active,
// inactive and background, warn it of low memory, end it, and open URLs with it. UIKit installs the
// application's side (delegate calls and notifications); a test or the command line plays the events.
//
//   auto& life = device::ApplicationLifeCycle::shared();
//   life.pressHome();  vb::advanceClock(30);  life.returnToApplication();
//   life.openURL("fb123://authorize#access_token=T&expires_in=3600", "com.apple.mobilesafari");
//
// Every event runs synchronously on the caller's thread (the main thread), as the presenter's answers do. An
// event the application cannot receive in its state (coming back to an application that is not in the
// background, say) raises NSInternalInconsistencyException.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Foundation/Value.h"

namespace device {

enum class ApplicationState { Active, Inactive, Background, NotRunning };
const char* applicationStateName(ApplicationState state);

enum class LifeCycleEvent {
    DidBecomeActive,
    WillResignActive,
    DidEnterBackground,
    WillEnterForeground,
    WillTerminate,
    MemoryWarning,
    BackgroundTimeExpired,  // the background allowance ran out
};

class ApplicationLifeCycle {
public:
    // The application's side, installed by UIKit.
    struct Application {
        std::function<void(LifeCycleEvent)> event;
        // A URL opened with the application; answers whether it was handled.
        std::function<bool(const std::string& url, const std::string& sourceApplication, const Value& annotation)> openURL;
    };

    static ApplicationLifeCycle& shared();
    void setApplication(Application application);

    // Active until terminated; a launch makes it active again.
    ApplicationState state() const;

    // The launch has finished: active, told it became active.
    void launched();
    // Something takes the screen for a moment (a call, the notification centre): Active -> Inactive.
    void resignActive();
    // Inactive -> Active.
    void becomeActive();
    // The home button: resigns active when active, then enters the background, where the allowance for
    // background tasks starts on the clock.
    void pressHome();
    // Back to the application from the background: will enter foreground, did become active.
    void returnToApplication();
    // The system is low on memory (any running state).
    void memoryWarning();
    // The system ends the application: resigns active when active, then will terminate.
    void terminate();
    // Another application opens url with this one (a login answer from the browser, say). From the
    // background the application comes to the front first and becomes active after the URL, unless it sent
    // the person on to another application while handling it (a further request to the browser): then that
    // application stays in front and this one goes back to the background without becoming active. Answers
    // what the application answered.
    bool openURL(const std::string& url, const std::string& sourceApplication, const Value& annotation = Value());
    // The application opened a URL that another application takes (UIKit tells). Only matters while it is
    // coming to the front for a URL; otherwise the person's own moves (pressHome) say when it leaves.
    void anotherApplicationOpened();

    // Seconds of the background allowance left; DBL_MAX while not in the background.
    double backgroundTimeRemaining() const;
    // The allowance, 600 s unless set.
    void setBackgroundTimeAllowance(double seconds);

    // Active, default allowance, nothing pending (between tests). Keeps the installed application.
    void reset();

private:
    void send(LifeCycleEvent event);
    void require(bool holds, const char* event) const;
    void enterBackground();

    mutable std::mutex mutex_;
    Application application_;
    ApplicationState state_ = ApplicationState::Active;
    double allowance_ = 600;
    double backgroundSince_ = 0;
    uint64_t backgroundVisit_ = 0;  // each stay in the background, so a stale expiry does nothing
    bool comingForURL_ = false;     // in the background -> active passage of openURL
    bool sentOnward_ = false;       // ... and the application sent the person to another one meanwhile
};

}  // namespace device
