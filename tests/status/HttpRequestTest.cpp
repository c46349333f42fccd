// The request reader: what it takes, what it refuses, and that it never
// waits past its bound.

#include "HttpRequest.h"

#include <gtest/gtest.h>

using namespace ledboard;
using Outcome = HttpHeadResult::Outcome;

namespace {

// Feeds whole or partial request heads to ParseRequestHead as plain strings, with no socket, and
// checks which of three outcomes comes back: a request, a wish for more bytes, or a refusal with
// an HTTP status. Separate tests then look at what a taken request holds, its path and query, and
// at how QueryNumber turns a query value into a number within limits.
struct HeadCase {
    std::string Bytes;
    Outcome Expected;
    int Status; // when refused
};

class RequestHeads : public testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeads, AreTakenOrRefused) {
    const HeadCase& c = GetParam();
    const HttpHeadResult result = ParseRequestHead(c.Bytes);
    EXPECT_EQ(result.Result, c.Expected);
    // Rows that are not refused carry 0 only to fill the field, so the status is compared for
    // refusals alone.
    if (c.Expected == Outcome::Refused) {
        EXPECT_EQ(result.Status, c.Status);
    }
}

// A length of 0 announces no body and passes, while 5 is refused with 413. In the last two rows
// the text before the filler is 19 bytes, so the head is over the bound by at least that much, and
// the closing blank line must not save it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestHeads,
    testing::Values(
        HeadCase{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Outcome::Request, 0},
        HeadCase{"HEAD /metrics HTTP/1.0\r\n\r\n", Outcome::Request, 0},
        HeadCase{"GET /status.json HTTP/1.1\n\n", Outcome::Request, 0},
        HeadCase{"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", Outcome::Request, 0},
        // Not yet a whole head: wait for more.
        HeadCase{"GET / HTTP/1.1\r\nHost: x\r\n", Outcome::NeedMore, 0},
        HeadCase{"", Outcome::NeedMore, 0},
        // Read-only: no other methods, no bodies.
        HeadCase{"POST / HTTP/1.1\r\n\r\n", Outcome::Refused, 405},
        HeadCase{"DELETE /board.bin HTTP/1.1\r\n\r\n", Outcome::Refused, 405},
        HeadCase{"GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", Outcome::Refused, 413},
        HeadCase{"GET / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n", Outcome::Refused, 413},
        // Malformed.
        HeadCase{"GET /\r\n\r\n", Outcome::Refused, 400},
        HeadCase{"GET http://x/ HTTP/1.1\r\n\r\n", Outcome::Refused, 400},
        HeadCase{"GET / HTTP/1.1\r\nno colon here\r\n\r\n", Outcome::Refused, 400},
        HeadCase{"GET / HTTP/2.0\r\n\r\n", Outcome::Refused, 505},
        // Endless heads stop at the bound, ended or not.
        HeadCase{"GET / HTTP/1.1\r\nX: " + std::string(MaxRequestHeadBytes, 'a'), Outcome::Refused,
                 431},
        HeadCase{"GET / HTTP/1.1\r\nX: " + std::string(MaxRequestHeadBytes, 'a') + "\r\n\r\n",
                 Outcome::Refused, 431}));

TEST(RequestTarget, SplitsPathAndQuery) {
    const HttpHeadResult result =
        ParseRequestHead("GET /board.png?zoom=50&v=7&flag HTTP/1.1\r\n\r\n");
    // Stops here on any other outcome, since the fields below mean something only for a taken
    // request.
    ASSERT_EQ(result.Result, Outcome::Request);
    EXPECT_EQ(result.Request.Path, "/board.png");
    EXPECT_EQ(result.Request.Query.at("zoom"), "50");
    EXPECT_EQ(result.Request.Query.at("v"), "7");
    // A name without "=" is still present, with an empty value; at() would throw if it had been
    // dropped.
    EXPECT_EQ(result.Request.Query.at("flag"), "");
}

TEST(RequestTarget, NumbersOutsideTheirRangeAreRefused) {
    HttpRequest request;
    // The arguments after the name are the default, the lowest and the highest value. The default
    // applies only when the name is absent.
    EXPECT_EQ(QueryNumber(request, "zoom", 30, 10, 100), 30);
    // A value that is present but bad gives no number at all, not the default: 5 and 101 lie just
    // outside or below 10..100, "30x" has a tail, and "1e2" is not taken as 100.
    for (const char* bad : {"5", "101", "-20", "30x", "", "1e2", "99999999999"}) {
        request.Query["zoom"] = bad;
        EXPECT_FALSE(QueryNumber(request, "zoom", 30, 10, 100)) << bad;
    }
    // The upper limit itself is allowed.
    request.Query["zoom"] = "100";
    EXPECT_EQ(QueryNumber(request, "zoom", 30, 10, 100), 100);
}

} // namespace
