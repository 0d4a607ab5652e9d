// Logs the course of one login as implicit app events: its start and end, and the start and end of each
// login method tried. Every event carries the same seven parameters; extras ride on the next event only.
//
//   auto logger = FBSessionAuthLogger::initWithSession(session);
//   logger->logStartAuth();  logger->logStartAuthMethod(FBSessionAuthLoggerAuthMethodIntegrated);
//   logger->logEndAuthMethodWithResult(FBSessionAuthLoggerResultSuccess, nullptr);
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSError.h"
#include "facebook/FBSession.h"

inline constexpr const char* FBSessionAuthLoggerParamIDKey = "0_auth_logger_id";
inline constexpr const char* FBSessionAuthLoggerParamTimestampKey = "1_timestamp_ms";
inline constexpr const char* FBSessionAuthLoggerParamResultKey = "2_result";
inline constexpr const char* FBSessionAuthLoggerParamAuthMethodKey = "3_method";
inline constexpr const char* FBSessionAuthLoggerParamErrorCodeKey = "4_error_code";
inline constexpr const char* FBSessionAuthLoggerParamErrorMessageKey = "5_error_message";
inline constexpr const char* FBSessionAuthLoggerParamExtrasKey = "6_extras";

inline constexpr const char* FBSessionAuthLoggerAuthMethodIntegrated = "integrated_auth";
inline constexpr const char* FBSessionAuthLoggerAuthMethodFBApplicationNative = "fb_application_native_auth";
inline constexpr const char* FBSessionAuthLoggerAuthMethodFBApplicationWeb = "fb_application_web_auth";
inline constexpr const char* FBSessionAuthLoggerAuthMethodBrowser = "browser_auth";
inline constexpr const char* FBSessionAuthLoggerAuthMethodFallback = "fallback_auth";

inline constexpr const char* FBSessionAuthLoggerResultSuccess = "success";
inline constexpr const char* FBSessionAuthLoggerResultCancelled = "cancelled";
inline constexpr const char* FBSessionAuthLoggerResultError = "error";
inline constexpr const char* FBSessionAuthLoggerResultSkipped = "skipped";

inline constexpr const char* FBSessionAuthLoggerEventLoginStart = "fb_mobile_login_start";
inline constexpr const char* FBSessionAuthLoggerEventLoginMethodStart = "fb_mobile_login_method_start";
inline constexpr const char* FBSessionAuthLoggerEventLoginMethodComplete = "fb_mobile_login_method_complete";
inline constexpr const char* FBSessionAuthLoggerEventLoginComplete = "fb_mobile_login_complete";

inline constexpr const char* FBSessionAuthLoggerExtrasInnerErrorMessage = "inner_error_message";
inline constexpr const char* FBSessionAuthLoggerExtrasInnerErrorCode = "inner_error_code";

class FBSessionAuthLogger : public NSObject {
public:
    // A new UUID as the id, no method.
    static std::shared_ptr<FBSessionAuthLogger> initWithSession(const std::shared_ptr<FBSession>& session);
    // For a login resumed from a callback URL's client state; no id makes a new one.
    static std::shared_ptr<FBSessionAuthLogger> initWithSession(const std::shared_ptr<FBSession>& session,
                                                                const std::optional<std::string>& ID,
                                                                const std::optional<std::string>& authMethod);

    const std::string& ID() const { return ID_; }
    const std::optional<std::string>& authMethod() const { return authMethod_; }
    const std::shared_ptr<NSDictionary>& extras() const { return extras_; }
    std::shared_ptr<FBSession> session() const { return session_.lock(); }

    void logStartAuth();
    void logStartAuthMethod(const std::string& authMethodName);
    void logEndAuthMethodWithResult(const std::string& result, const std::shared_ptr<NSError>& error);
    void logEndAuthWithResult(const std::string& result, const std::shared_ptr<NSError>& error);
    void addExtrasForNextEvent(const std::shared_ptr<NSDictionary>& extras);

    // The seven parameters, filled from the logger's state.
    std::shared_ptr<NSDictionary> newEventParameters() const;
    void logEvent(const std::string& eventName, const std::string& result, const std::shared_ptr<NSError>& error);
    // Sends nothing without a session or an id; otherwise the extras go out as JSON and are emptied.
    void logEvent(const std::string& eventName, const std::shared_ptr<NSDictionary>& params);

private:
    std::string ID_;
    std::optional<std::string> authMethod_;
    std::shared_ptr<NSDictionary> extras_ = NSDictionary::dictionary();
    std::weak_ptr<FBSession> session_;
};
