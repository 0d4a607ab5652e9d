/*
 * Stands in for the Graph hosts behind one loopback server. Each request that reaches the server's
 * fallback is matched to a host by its Host header and answered with that host's next scripted
 * reply, then its default, then a 404. When per-entry answering is on, a multipart POST with a
 * batch field is answered as a JSON array of {code, body} objects, one per entry. requests() turns
 * the server's recorded requests into GraphRequests with host, path and decoded query, and
 * describe() renders one as a short line. All script state lives in one shared Scripts object
 * guarded by its mutex, so connection threads and the test thread can use it together.
 */
#include "support/FakeGraph.h"

#include <deque>
#include <mutex>

#include "Foundation/NSArray.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSJSONSerialization.h"

namespace vb::test {

// Held through a shared_ptr by both the FakeGraph and the fallback lambda, so the lambda needs no
// this; every field is touched only with mutex held.
struct FakeGraph::Scripts {
    std::mutex mutex;
    // Per-host FIFO of one-shot replies, drained before the default is used.
    std::map<GraphHost, std::deque<Reply>> queued;
    // Copied on each use rather than consumed, so a default repeats for as long as the host's
    // queue stays empty.
    std::map<GraphHost, Reply> defaults;
    // When false, a batch POST is answered as a whole by a single scripted reply, like any other
    // request.
    bool perEntry = false;
    std::string permissionsAnswer;

    // Pops the host's queue first, then falls back to a copy of its default, then to a 404 text
    // reply. Example: after script(Graph, A), script(Graph, B) and setDefault(Graph, D),
    // successive calls for Graph give A, B, D, D.
    Reply next(GraphHost host) {
        auto& queue = queued[host];
        if (!queue.empty()) {
            Reply reply = std::move(queue.front());
            queue.pop_front();
            return reply;
        }
        auto it = defaults.find(host);
        return it != defaults.end() ? it->second : Reply::text("no answer scripted", 404);
    }
};

// Passes its arguments straight to Reply::text; it is called below with only a body, so status and
// content type come from default arguments.
Reply json(std::string body, int status, std::string contentType) {
    return Reply::text(std::move(body), status, std::move(contentType));
}

namespace {

GraphHost hostOf(const RecordedRequest& request) {
    const std::string host = request.header("Host").value_or("");
    for (GraphHost candidate : {GraphHost::GraphVideo, GraphHost::Graph, GraphHost::API}) {
        const std::string label = FakeGraph::prefix(candidate).substr(std::string("http://").size());
        if (host.rfind(label, 0) == 0) return candidate;
    }
    return GraphHost::Unknown;
}

}  // namespace

// Returns the parsed JSON of the first multipart part whose headers mention name="batch". It
// returns nullptr when the request is not a POST, when Content-Type has no boundary, or when no
// such part exists. It also returns nullptr when that part has no blank line after its headers.
std::shared_ptr<NSArray> FakeGraph::batchEntries(const RecordedRequest& request) {
    if (request.method != "POST") return nullptr;
    const std::string type = request.header("Content-Type").value_or("");
    const size_t at = type.find("boundary=");
    if (at == std::string::npos) return nullptr;
    // The + 9 skips the text "boundary=" itself; everything after it is taken as the boundary.
    for (const auto& part : FakeGraph::splitMultipart(request.body, type.substr(at + 9))) {
        if (part.find("name=\"batch\"") == std::string::npos) continue;
        const size_t start = part.find("\r\n\r\n");
        if (start == std::string::npos) return nullptr;
        // The + 4 skips the blank line; the rest of the part is the JSON text.
        const std::string text = part.substr(start + 4);
        auto data = NSData::dataWithBytes(text.data(), text.size());
        return NSJSONSerialization::JSONObjectWithData(*data, 0, nullptr).array();
    }
    return nullptr;
}

// Renders the method and the path. For a batch it adds each entry as "METHOD url", with the url
// cut at '?'. For other multipart bodies it adds one "field=content-type (N bytes)" item per file
// part. Example: a batch of GET me?access_token=x and POST me/videos gives "POST / batch [GET me,
// POST me/videos]".
std::string FakeGraph::describe(const GraphRequest& request) {
    std::string out = request.method + " " + request.path;
    if (auto entries = batchEntries(request.raw)) {
        out += " batch [";
        for (size_t i = 0; i < entries->count(); ++i) {
            const Value entry = entries->objectAtIndex(i);
            const std::string url = entry["relative_url"].stringValue();  // its query holds the token: left out
            out += (i ? ", " : "") + entry["method"].stringValue() + " " + url.substr(0, url.find('?'));
        }
        return out + "]";
    }
    const std::string type = request.raw.header("Content-Type").value_or("");
    const size_t at = type.find("boundary=");
    if (at == std::string::npos) return out;
    // Only parts with filename=" starting inside their header block are listed; plain form fields
    // are skipped.
    for (const auto& part : splitMultipart(request.raw.body, type.substr(at + 9))) {
        const size_t start = part.find("\r\n\r\n");
        if (start == std::string::npos || part.rfind("filename=\"", start) == std::string::npos) continue;
        const std::string head = part.substr(0, start);
        // The + 6 and + 14 skip the literal prefixes name=" and "Content-Type: "; a part without
        // Content-Type shows '?'. The byte count is what follows the blank line, e.g. a 120-byte
        // part whose blank line starts at 40 reports 76 bytes.
        const size_t name = head.find("name=\"") + 6, contentType = head.find("Content-Type: ");
        out += " " + head.substr(name, head.find('"', name) - name) + "=" +
               (contentType == std::string::npos ? "?" : head.substr(contentType + 14, head.find("\r\n", contentType) - contentType - 14)) +
               " (" + std::to_string(part.size() - start - 4) + " bytes)";
    }
    return out;
}

namespace {

// Joins every body piece and drops their delays, so a scripted reply can be embedded as a batch
// entry's body string.
std::string bodyOf(const Reply& reply) {
    std::string text;
    for (const auto& piece : reply.body) text += piece.bytes;
    return text;
}

}  // namespace

// The fallback holds the Scripts mutex for the whole answer, so all entries of one batch draw
// their replies without script() or setDefault() calls landing in between.
FakeGraph::FakeGraph() : scripts_(std::make_shared<Scripts>()) {
    server_.fallback([scripts = scripts_](const RecordedRequest& request) {
        std::lock_guard lock(scripts->mutex);
        const GraphHost host = hostOf(request);
        // Outside per-entry mode, or for a request that is not a batch, the whole request consumes
        // one reply for its host.
        auto entries = scripts->perEntry ? batchEntries(request) : nullptr;
        if (!entries) return scripts->next(host);
        auto items = NSArray::array();
        for (const Value& entry : *entries) {
            const std::string url = entry["relative_url"].stringValue();
            // An entry whose relative_url starts with me/permissions gets permissionsAnswer and
            // consumes nothing. Every other entry takes the next reply for the request's host, so
            // a batch of three such entries consumes three.
            const Reply reply = url.rfind("me/permissions", 0) == 0 ? json(scripts->permissionsAnswer) : scripts->next(host);
            items->addObject(NSDictionary::with({{"code", reply.status}, {"body", bodyOf(reply)}}));
        }
        auto data = NSJSONSerialization::dataWithJSONObject(Value(items), 0, nullptr);
        // If serialisation yields no data, the answer is an empty JSON array.
        return json(data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : "[]");
    });
}

// Takes effect for requests answered after it returns; permissionsAnswer is the body given to
// me/permissions batch entries.
void FakeGraph::answerBatchesPerEntry(bool on, std::string permissionsAnswer) {
    std::lock_guard lock(scripts_->mutex);
    scripts_->perEntry = on;
    scripts_->permissionsAnswer = std::move(permissionsAnswer);
}

// hostOf strips the scheme from these strings and matches the rest against Host headers.
std::string FakeGraph::prefix(GraphHost host) {
    switch (host) {
    case GraphHost::Graph: return "http://graph.";
    case GraphHost::GraphVideo: return "http://graph-video.";
    case GraphHost::API: return "http://api.";
    case GraphHost::Unknown: break;
    }
    return "http://unknown.";
}

// Example: "localhost:4321" for a server bound to port 4321.
std::string FakeGraph::domain() const { return "localhost:" + std::to_string(server_.port()); }

// Replies queued for one host come out in the order they were scripted, each once.
void FakeGraph::script(GraphHost host, Reply reply) {
    std::lock_guard lock(scripts_->mutex);
    scripts_->queued[host].push_back(std::move(reply));
}

// Replaces any earlier default for the host.
void FakeGraph::setDefault(GraphHost host, Reply reply) {
    std::lock_guard lock(scripts_->mutex);
    scripts_->defaults[host] = std::move(reply);
}

// Turns '+' into a space and a valid %XX into its byte, and keeps a '%' not followed by two hex
// digits as it is. Example: "a%2Bb+c" gives "a+b c".
std::string FakeGraph::percentDecode(const std::string& text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Rebuilt from the server's recorded requests on each call, in recorded order. The query is split
// on '&' and each pair on its first '=', with both sides percent-decoded. A key without '=' maps
// to an empty string, empty pairs as in "a=1&&b=2" are skipped, and a repeated key keeps its last
// value.
std::vector<GraphRequest> FakeGraph::requests() const {
    std::vector<GraphRequest> out;
    for (const auto& raw : server_.requests()) {
        GraphRequest request;
        request.host = hostOf(raw);
        request.method = raw.method;
        request.path = raw.path();
        const size_t question = raw.target.find('?');
        if (question != std::string::npos) {
            const std::string query = raw.target.substr(question + 1);
            size_t start = 0;
            // Ends once start passes the end. Example: for query "a=1", end is 3 and start becomes
            // 4.
            while (start <= query.size()) {
                size_t end = query.find('&', start);
                if (end == std::string::npos) end = query.size();
                const std::string pair = query.substr(start, end - start);
                if (!pair.empty()) {
                    const size_t equals = pair.find('=');
                    request.query[percentDecode(pair.substr(0, equals))] =
                        equals == std::string::npos ? std::string() : percentDecode(pair.substr(equals + 1));
                }
                start = end + 1;
            }
        }
        request.raw = raw;
        out.push_back(std::move(request));
    }
    return out;
}

// Returns each part's content, headers included, between boundary lines. The body must begin with
// "--boundary\r\n", else the result is empty. Example: "--B\r\nX\r\n--B\r\nY\r\n--B--" gives ["X",
// "Y"].
std::vector<std::string> FakeGraph::splitMultipart(const std::string& body, const std::string& boundary) {
    std::vector<std::string> parts;
    const std::string opening = "--" + boundary + "\r\n";
    const std::string separator = "\r\n--" + boundary;
    if (body.rfind(opening, 0) != 0) return parts;
    size_t start = opening.size();
    for (;;) {
        const size_t end = body.find(separator, start);
        if (end == std::string::npos) break;
        parts.push_back(body.substr(start, end - start));
        start = end + separator.size();
        if (body.compare(start, 2, "\r\n") != 0) break;  // "--" closes, anything else ends the parse
        start += 2;
        // A separator followed by CRLF at the very end leaves no room for another part.
        if (start >= body.size()) break;
    }
    return parts;
}

}  // namespace vb::test
