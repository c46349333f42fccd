#pragma once
// The little of HTTP/1.1 the status server reads: a request head of bounded
// size, GET or HEAD, no body. Anything else is refused with a status code;
// nothing here ever waits for more than the head.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ledboard {

struct HttpRequest {
    std::string Method; // "GET" or "HEAD"
    std::string Path;   // without the query, not decoded ("/board.png")
    std::map<std::string, std::string> Query;
};

struct HttpHeadResult {
    enum class Outcome {
        NeedMore, // no blank line yet, and the head is still within bounds
        Request,  // Request holds the request
        Refused,  // Status and Reason say why
    };
    Outcome Result = Outcome::NeedMore;
    HttpRequest Request;
    int Status = 0;
    std::string Reason;
};

// Bytes of a request head the server reads at most.
constexpr std::size_t MaxRequestHeadBytes = 8 * 1024;

// Reads the request head at the start of `bytes` (everything the client has
// sent so far).
HttpHeadResult ParseRequestHead(std::string_view bytes);

// The query's value for `key` read as a whole number in `low..high`;
// `fallback` when absent, nothing when present but not such a number.
std::optional<int> QueryNumber(const HttpRequest& request, const std::string& key, int fallback,
                               int low, int high);

} // namespace ledboard
