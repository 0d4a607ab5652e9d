// The Graph service on the loopback server. Graph, Graph-video and API requests are told apart by their
// Host header ("graph.localhost:<port>", "graph-video.…", "api.…": every *.localhost name reaches
// 127.0.0.1), each host answers from its own script of replies and then from its default, and every
// request is kept with its query decoded and its body raw (the client's multipart bodies have no
// closing delimiter, so tests split them with splitMultipart).
//
//   vb::test::FakeGraph graph;
//   FBUtility::setServiceConfiguration(graph.serviceConfiguration<FBServiceConfiguration>());
//   graph.script(GraphHost::Graph, Reply::text("{\"id\":\"42\"}", 200, "text/javascript"));
//   ... run the client ...
//   EXPECT_EQ(graph.requests().at(0).query.at("format"), "json");
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Foundation/NSArray.h"
#include "support/LoopbackServer.h"

namespace vb::test {

enum class GraphHost { Graph, GraphVideo, API, Unknown };

// A JSON answer as the Graph service sends one.
Reply json(std::string body, int status = 200, std::string contentType = "text/javascript; charset=UTF-8");

struct GraphRequest {
    GraphHost host = GraphHost::Unknown;
    std::string method;
    std::string path;                          // "/v2.1/me"
    std::map<std::string, std::string> query;  // percent-decoded
    RecordedRequest raw;                       // headers and the raw body
};

class FakeGraph {
public:
    FakeGraph();

    // "http://graph.", "http://graph-video.", "http://api." and the domain "localhost:<port>".
    static std::string prefix(GraphHost host);
    std::string domain() const;
    // A client's service configuration pointed at this fake: its Graph, Graph-video and API prefixes and
    // its domain. A template, so that the fake does not depend on the client.
    template <class Configuration>
    Configuration serviceConfiguration() const {
        Configuration configuration;
        configuration.graphURLPrefix = prefix(GraphHost::Graph);
        configuration.graphVideoURLPrefix = prefix(GraphHost::GraphVideo);
        configuration.apiURLPrefix = prefix(GraphHost::API);
        configuration.serviceDomain = domain();
        return configuration;
    }

    // The next request to host gets reply; once the script is used up, the host's default
    // (404 "no answer scripted" until set).
    void script(GraphHost host, Reply reply);
    void setDefault(GraphHost host, Reply reply);
    // With this on, a batch call (a POST with a "batch" field) is answered entry by entry: a
    // "me/permissions" entry gets permissionsAnswer, any other entry the host's next scripted reply (or
    // its default), each as a batch item {"code", "body"}. Off, a batch call takes one scripted reply
    // like any other call, for tests that write whole batch answers.
    void answerBatchesPerEntry(bool on, std::string permissionsAnswer = R"({"data":[]})");

    std::vector<GraphRequest> requests() const;
    bool waitForRequests(size_t n, double seconds = 5) const { return server_.waitForRequests(n, seconds); }
    LoopbackServer& server() { return server_; }

    // The parts of a multipart body: each part's bytes between "--<boundary>\r\n" and the next
    // "\r\n--<boundary>" (a final "--" closing delimiter is not required).
    static std::vector<std::string> splitMultipart(const std::string& body, const std::string& boundary);
    // The decoded "batch" field of a batch call; null for any other call.
    static std::shared_ptr<NSArray> batchEntries(const RecordedRequest& request);
    // One line for a person: method and path, then a batch's entries ("POST /v2.1 batch [GET me, GET
    // me/permissions]") or each attached file ("POST /v2.1/7/photos picture=image/jpeg (5120 bytes)").
    // Queries, which carry the token, are left out.
    static std::string describe(const GraphRequest& request);
    // "a%20b+c" -> "a b c".
    static std::string percentDecode(const std::string& text);

private:
    struct Scripts;
    std::shared_ptr<Scripts> scripts_;
    LoopbackServer server_;
};

}  // namespace vb::test
