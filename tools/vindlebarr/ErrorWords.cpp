/*
 * Turns a sharing service's NSError into one readable line, always ending with the outermost
 * error's domain and code. It walks the chain of wrapped errors and searches the whole chain for a
 * localized description or a Graph error message before falling back to a failure reason or the
 * OAuth answer. An inner error's description therefore beats an outer one's failure reason.
 */
#include "ErrorWords.h"

#include <facebook/FBError.h>

#include <optional>
#include <vector>

#include "Foundation/NSError.h"
#include "flickrapi/FLFlickrAPIRequest.h"

namespace cli {
namespace {

// The error and those it wraps, outermost first (a chain of at most a few; a loop ends it).
std::vector<std::shared_ptr<NSError>> chainOf(std::shared_ptr<NSError> error) {
    std::vector<std::shared_ptr<NSError>> chain;
    // The cap of 8 ends a chain whose errors wrap each other in a loop.
    while (error && chain.size() < 8) {
        chain.push_back(error);
        const auto& info = error->userInfo();
        if (!info) break;
        auto inner = info->objectForKey(FBErrorInnerErrorKey).objectAs<NSError>();
        // The inner-error key is followed in preference to the underlying error.
        error = inner ? inner : info->objectForKey(NSUnderlyingErrorKey).objectAs<NSError>();
    }
    return chain;
}

Value infoOf(const NSError& error, const char* key) {
    return error.userInfo() ? error.userInfo()->objectForKey(key) : Value();
}

std::optional<std::string> nonEmpty(const Value& v) {
    // A blank string counts as absent, so it never yields an empty line.
    if (const std::string* s = v.string(); s && !s->empty()) return *s;
    return std::nullopt;
}

// The Graph error of the answer the error carries: a single answer's, or the first failed entry of a batch.
Value graphError(const NSError& error) {
    const Value parsed = infoOf(error, FBErrorParsedJSONResponseKey);
    // A single answer carries its error under body; a batch is an array, whose entries are scanned
    // until one is missing.
    if (!parsed.array()) return parsed["body"]["error"];
    for (std::size_t i = 0; parsed[i]; ++i)
        if (Value e = parsed[i]["body"]["error"]; e.dictionary()) return e;
    return Value();
}

// "oauth_problem=signature_invalid" -> "the service refused the request: signature invalid".
std::optional<std::string> oauthProblem(const NSError& error) {
    const std::optional<std::string> answer = nonEmpty(infoOf(error, FLFlickrAPIRequestOAuthErrorUserInfoKey));
    if (!answer) return std::nullopt;
    const std::string key = "oauth_problem=";
    const std::size_t at = answer->find(key);
    if (at == std::string::npos) return "the service answered \"" + *answer + "\"";
    // When no '&' follows, find gives npos and substr takes the rest, so
    // "oauth_problem=signature_invalid" yields "signature invalid".
    std::string problem = answer->substr(at + key.size(), answer->find('&', at) - at - key.size());
    for (char& c : problem)
        if (c == '_') c = ' ';
    return "the service refused the request: " + problem;
}

}  // namespace

std::string errorInWords(const std::shared_ptr<NSError>& error) {
    if (!error) return "the service gave no reason";
    const auto chain = chainOf(error);
    // The origin is the outermost error's, even when the words come from an inner one.
    const std::string origin = error->domain() + " error " + std::to_string(error->code());
    for (const auto& e : chain) {
        if (auto words = nonEmpty(infoOf(*e, NSLocalizedDescriptionKey))) return *words + " (" + origin + ")";
        const Value graph = graphError(*e);
        if (auto words = nonEmpty(graph["message"]))
            return *words + " (" + origin + (graph["code"].isNumber() ? ", Graph error " + graph["code"].stringValue() : "") + ")";
    }
    for (const auto& e : chain) {
        if (auto words = nonEmpty(infoOf(*e, NSLocalizedFailureReasonErrorKey))) return *words + " (" + origin + ")";
        if (auto words = oauthProblem(*e)) return *words + " (" + origin + ")";
    }
    // No link of the chain had any words.
    return "the service gave no reason (" + origin + ")";
}

}  // namespace cli
