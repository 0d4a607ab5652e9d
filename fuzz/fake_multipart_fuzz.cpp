// The loopback fakes' readers of the clients' request bodies, which ship in `share --fake-services`:
// the photo site's multipart and form parsers, and the Graph fake's part splitter, batch reader and
// one-line description. The input's first line is the boundary, the rest the body.
#include <support/FakeGraph.h>
#include <support/FakePhotoSite.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using vb::test::FakeGraph;
using vb::test::FakePhotoSite;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    if (newline == std::string::npos) return 0;
    const std::string boundary = text.substr(0, newline), body = text.substr(newline + 1);

    vb::test::RecordedRequest request;
    request.method = "POST";
    request.target = "/services/upload/?api_key=K";
    request.body = body;
    for (const std::string& type : {"multipart/form-data; boundary=" + boundary,
                                    std::string("application/x-www-form-urlencoded")}) {
        request.headers = {{"Content-Type", type}};
        const auto call = FakePhotoSite::inspect(FakePhotoSite::Endpoint::Upload, request);
        size_t taken = 0;
        for (const auto& part : call.parts) taken += part.headerBlock.size() + part.value.size();
        if (taken > body.size()) std::abort();  // parts are pieces of the body, never more
    }

    size_t taken = 0;
    for (const auto& part : FakeGraph::splitMultipart(body, boundary)) taken += part.size();
    if (taken > body.size()) std::abort();
    request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    FakeGraph::batchEntries(request);
    vb::test::GraphRequest graph;
    graph.method = "POST";
    graph.path = "/v2.1/me/photos";
    graph.raw = request;
    FakeGraph::describe(graph);
    return 0;
}
