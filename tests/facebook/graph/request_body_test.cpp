/*
 * Checks the multipart form body used for requests: how string, image and data fields are framed
 * by the shared boundary, how each append is described to a logger, and which keys and values are
 * refused. The boundary line that ends each part also opens the next one, so the body never
 * carries a closing "--" delimiter. The fixture enables request logging and gives every test one
 * logger. Tests that pass nullptr instead show that the logger is optional.
 */
#include <string>

#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "UIKit/UIImage.h"
#include "facebook/FBLogger.h"
#include "facebook/FBRequestBody.h"
#include "facebook/FBSettings.h"
#include "graph_fixture.h"
#include "support/FakeGraph.h"

namespace {

using vb::test::FacebookTest;
using vb::test::FakeGraph;

// Every part is framed with this boundary; the lengths of 135 and 226 bytes checked below imply it
// is 40 characters.
const std::string B = FBRequestBody::kBoundary;

// Reads the body's bytes as a string so whole bodies can be compared.
std::string text(const FBRequestBody& body) { return body.data()->stringValue(); }

class RequestBodyTest : public FacebookTest {
protected:
    RequestBodyTest() {
        FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorFBRequests});
        logger_ = FBLogger::initWithLoggingBehavior(FBLoggingBehaviorFBRequests);
    }
    std::shared_ptr<FBLogger> logger_;
};

TEST_F(RequestBodyTest, FormFieldsAreWrittenByteForByteWithoutAClosingDelimiter) {
    auto body = FBRequestBody::init();
    EXPECT_EQ(body->data()->length(), 0u);  // nothing appended: no lone boundary either

    body->appendWithKey("a", std::string("1"), logger_);
    const std::string one = "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + B + "\r\n";
    EXPECT_EQ(text(*body), one);
    // 135 bytes: 55 fixed bytes of dashes, line breaks, header and value, plus the 40-character
    // boundary twice.
    EXPECT_EQ(body->data()->length(), 135u);

    body->appendWithKey("b", std::string("2"), logger_);
    EXPECT_EQ(text(*body), one + "Content-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--" + B + "\r\n");
    // The second field reuses the previous closing boundary as its opening, so it adds 51 fixed
    // bytes and one boundary: 135 + 91 = 226.
    EXPECT_EQ(body->data()->length(), 226u);
    // Each append adds a newline, four spaces, the key, a colon, a tab and the value to the
    // logger.
    EXPECT_EQ(logger_->contents(), "\n    a:\t1\n    b:\t2");
    EXPECT_EQ(FBRequestBody::mimeContentType(), "multipart/form-data; boundary=" + B);
}

TEST_F(RequestBodyTest, ImageAndDataPartsCarryTheKeyAsFileNameAndTheirBytes) {
    auto body = FBRequestBody::init();
    body->appendWithKey("picture", vb::test::testImage(4, 4), logger_);
    // 1023 bytes is just under one kilobyte, so the log below describes it as 0 kB.
    auto data = NSData::dataWithLength(1023);
    data->mutableBytes()[0] = 0x42;
    body->appendWithKey("blob", data, logger_);

    // As the assertions below use it, each element holds one part's header lines followed by its
    // content.
    const auto parts = FakeGraph::splitMultipart(text(*body), B);
    ASSERT_EQ(parts.size(), 2u);
    const std::string imageHead =
        "Content-Disposition: form-data; name=\"picture\"; filename=\"picture\"\r\nContent-Type: image/jpeg\r\n\r\n";
    ASSERT_EQ(parts[0].rfind(imageHead, 0), 0u);
    const std::string jpeg = parts[0].substr(imageHead.size());
    // A JPEG encoding starts with the bytes FF D8 and ends with FF D9.
    EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);
    EXPECT_EQ(static_cast<uint8_t>(jpeg[jpeg.size() - 2]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(jpeg[jpeg.size() - 1]), 0xD9);

    const std::string dataHead =
        "Content-Disposition: form-data; name=\"blob\"; filename=\"blob\"\r\nContent-Type: content/unknown\r\n\r\n";
    // The data part carries all 1023 bytes unchanged, the leading 0x42 included.
    EXPECT_EQ(parts[1], dataHead + data->stringValue());
    // The body ends with CRLF, two dashes, the boundary and CRLF, which is B.size() + 6 bytes,
    // with no closing "--".
    EXPECT_EQ(text(*body).substr(text(*body).size() - B.size() - 6), "\r\n--" + B + "\r\n");
    // Sizes are described in whole kilobytes, rounded down.
    EXPECT_EQ(logger_->contents(), "\n    picture:\t<Image - 0 kB>\n    blob:\t<Data - 0 kB>");
}

TEST_F(RequestBodyTest, TheConfiguredQualityReachesTheEncoder) {
    auto image = vb::test::testImage(4, 4);
    FBSettings::setdefaultJPEGCompressionQuality(0.9);
    auto body = FBRequestBody::init();
    // A null logger is accepted; the image is still encoded and appended.
    body->appendWithKey("p", image, nullptr);
    // The encoding made at 0.9 must appear inside the first body. The body made after switching to
    // 0.1 must not contain it, so the setting changes the bytes that are appended.
    const auto expected = UIImageJPEGRepresentation(image, 0.9);
    EXPECT_NE(text(*body).find(expected->stringValue()), std::string::npos);
    FBSettings::setdefaultJPEGCompressionQuality(0.1);
    auto low = FBRequestBody::init();
    low->appendWithKey("p", image, nullptr);
    EXPECT_EQ(text(*low).find(expected->stringValue()), std::string::npos);
}

// A part that could end early or forge a field of its own is refused, and the body stays as it was.
TEST_F(RequestBodyTest, KeysAndValuesThatWouldForgePartsAreRefused) {
    struct Case {
        const char* name;
        std::string key, value;
    } cases[] = {
        {"carriage return in key", "a\rb", "1"},
        {"line feed in key", "a\nContent-Type: x", "1"},
        {"quote in key", "a\"; filename=\"x", "1"},
        {"boundary in value", "message", "hi\r\n--" + B + "\r\nContent-Disposition: form-data; name=\"access_token\"\r\n\r\nX"},
    };
    // Each case tries the key and value both as a string and as data. Both attempts throw, and the
    // body keeps only the bytes of the accepted "ok" field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = FBRequestBody::init();
        body->appendWithKey("ok", std::string("1"), nullptr);
        const std::string before = text(*body);
        EXPECT_THROW(body->appendWithKey(c.key, c.value, nullptr), NSException);
        EXPECT_THROW(body->appendWithKey(c.key, NSData::dataWithString(c.value), nullptr), NSException);
        EXPECT_EQ(text(*body), before);
    }
    // The boundary text alone, or a lone "--", is ordinary content.
    auto body = FBRequestBody::init();
    // No line break comes before these dashes, so they cannot start a part.
    EXPECT_NO_THROW(body->appendWithKey("m", B + " -- " + B, nullptr));
}

}  // namespace
