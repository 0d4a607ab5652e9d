// A failed share's error as the command's last line gives it: the service's own message, else the error's
// reason, in words, then where the error comes from.
//
//   errorInWords(error)   // "Invalid auth token (com.flickr error 98)"
#pragma once

#include <memory>
#include <string>

class NSError;

namespace cli {

// The words are the first found of: an error's own description, the message of the Graph error its answer
// carried (with that error's code), then, error by error again, its failure reason or the photo site's OAuth
// problem; each error is searched before the one it wraps. Without any, "the service gave no reason".
std::string errorInWords(const std::shared_ptr<NSError>& error);

}  // namespace cli
