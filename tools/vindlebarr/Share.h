// vindlebarr share: a whole share of one photo to one service, against loopback fakes of the services,
// with the simulated device playing the person. Prints each request a fake received and each screen
// shown (a PNG of it lands in the output folder, beside the run's sandbox), the share's time, then
// "share finished: ok" or "share failed: REASON", then "(DOMAIN error CODE)" where a client reported the failure
// as an error. An output folder holding anything an earlier share did not write is refused with one line on
// standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct ShareOptions {
    std::string service;  // facebook, flickr, instagram, twitter
    std::string image;
    std::string output = "out/share/";
    std::string fault;    // "" or one of login, permission, albums, upload, signature
    // facebook: the share starts from the device account's token cached this many days ago.
    std::optional<int> tokenAgeDays;
    bool help = false;
};

// Parses the words after "share"; throws UsageError.
ShareOptions parseShareOptions(const std::vector<std::string>& args);
std::string shareUsage();

// 0 when the share finished, 1 when it failed.
int runShare(const ShareOptions& options);

}  // namespace cli
