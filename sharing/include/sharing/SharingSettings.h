// The addresses, service identifiers and application credentials the sharing screens and sharers use,
// kept out of the code in the bundle's "SharingSettings.plist" and read once. Tests install their own.
//
//   const auto& s = SharingSettings::current();            // the bundle's file, read on first use
//   SharingSettings::setCurrent(mine);                      // a test's addresses (loopback)
#pragma once

#include <string>

struct SharingSettings {
    // The maker's feedback page, opened by the system.
    std::string feedbackPageAddress;
    // The store's host and the application's identifier there.
    std::string storeHost;
    std::string storeIdentifier;
    // The photo site: the application's API key and shared secret, and its endpoints (empty: the
    // client's own defaults).
    std::string flickrAPIKey, flickrSharedSecret;
    std::string flickrRESTEndpoint, flickrUploadEndpoint, flickrAuthEndpoint;
    // The photo-sharing application's service: client id, web base (sign-in and sign-out pages, ends in
    // "/") and API base (the user check, no "/" at the end).
    std::string instagramClientID, instagramWebBase, instagramAPIBase;

    // The bundle's file; a missing file or key leaves the field empty (and that feature then does nothing).
    static SharingSettings fromBundle();
    static const SharingSettings& current();
    static void setCurrent(const SharingSettings& settings);
    // Forgets an installed or cached copy, so the next current() reads the bundle again.
    static void reset();
};
