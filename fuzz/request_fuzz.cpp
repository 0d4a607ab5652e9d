// The loopback test server's request reader: requests one after another on a connection, the bytes
// arriving in pieces whose size the first byte chooses.
#include <support/LoopbackServer.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string wire(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t sent = 0;
    const vb::test::ByteSource more = [&](std::string& buffer) {
        if (sent == wire.size()) return false;
        const size_t n = std::min(piece, wire.size() - sent);
        buffer.append(wire, sent, n);
        sent += n;
        return true;
    };
    std::string buffer;
    for (int i = 0; i < 64; ++i) {
        vb::test::RecordedRequest request;
        if (!vb::test::readHTTPRequest(more, buffer, request)) break;
        // Whatever was read came from the wire.
        if (request.body.size() > wire.size() || request.target.size() > wire.size()) std::abort();
        request.path();
        request.header("Content-Length");
    }
    return 0;
}
