/*
 * Turns the bytes a client has sent so far into a parsed request, a refusal or a wish for more
 * bytes. No state is kept between calls, so after NeedMore the caller passes the whole buffer
 * again, grown by what has arrived. The size is checked before anything is parsed, then the
 * request line, the headers and last the method. QueryNumber later reads single values out of the
 * query map this fills.
 */
#include "HttpRequest.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ledboard {
namespace {

HttpHeadResult Refuse(int status, std::string reason) {
    HttpHeadResult result;
    result.Result = HttpHeadResult::Outcome::Refused;
    result.Status = status;
    result.Reason = std::move(reason);
    return result;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Nothing is percent-decoded, and emplace keeps the first of several equal keys:
// "zoom=50&zoom=90&x" gives zoom "50" and x an empty value. Only the first '=' splits, so a value
// may contain more of them.
std::map<std::string, std::string> ParseQuery(std::string_view query) {
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            values.emplace(std::string(pair), std::string());
        else
            values.emplace(std::string(pair.substr(0, equals)),
                           std::string(pair.substr(equals + 1)));
        // The last pair has no '&' after it, so end + 1 would lie past the end, which
        // remove_prefix does not allow.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return values;
}

} // namespace

HttpHeadResult ParseRequestHead(std::string_view bytes) {
    // Bare LF line ends are accepted as well: some scripts send them.
    std::size_t headEnd = bytes.find("\r\n\r\n");
    std::size_t lfEnd = bytes.find("\n\n");
    // The earlier blank line ends the head, whichever style it has; otherwise bytes after the head
    // would be parsed as headers.
    if (lfEnd != std::string_view::npos && (headEnd == std::string_view::npos || lfEnd < headEnd))
        headEnd = lfEnd;
    if (headEnd == std::string_view::npos) {
        // Without this bound a client that never sends a blank line would make the buffer grow
        // forever. Exactly 8192 bytes still wait for more.
        if (bytes.size() > MaxRequestHeadBytes)
            return Refuse(431, "Request Header Fields Too Large");
        return {};
    }
    // A head that arrives complete can be too long as well, and the check above does not see it.
    if (headEnd > MaxRequestHeadBytes)
        return Refuse(431, "Request Header Fields Too Large");

    std::string_view head = bytes.substr(0, headEnd);
    std::size_t lineEnd = std::min(head.find('\n'), head.size());
    std::string_view requestLine = head.substr(0, lineEnd);
    if (!requestLine.empty() && requestLine.back() == '\r')
        requestLine.remove_suffix(1);

    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t lastSpace = requestLine.rfind(' ');
    // A line with no space, or with just one, lacks a part. With more than two, everything between
    // the first and the last belongs to the target.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return Refuse(400, "Bad Request");
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return Refuse(505, "HTTP Version Not Supported");
    if (target.empty() || target.front() != '/')
        return Refuse(400, "Bad Request");

    // Read-only: a request that carries a body is not for us.
    std::string_view rest = head.substr(std::min(lineEnd + 1, head.size()));
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A header line without a colon refuses the whole request.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return Refuse(400, "Bad Request");
        const std::string name = Lower(Trim(line.substr(0, colon)));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
            return Refuse(413, "Content Too Large");
    }
    // Checked after the headers, so a POST with a body gets 413 and one without gets 405.
    if (method != "GET" && method != "HEAD")
        return Refuse(405, "Method Not Allowed");

    HttpHeadResult result;
    result.Result = HttpHeadResult::Outcome::Request;
    result.Request.Method = std::string(method);
    const std::size_t question = target.find('?');
    result.Request.Path = std::string(target.substr(0, question));
    if (question != std::string_view::npos)
        result.Request.Query = ParseQuery(target.substr(question + 1));
    return result;
}

// The fallback is returned as given, without a range check.
std::optional<int> QueryNumber(const HttpRequest& request, const std::string& key, int fallback,
                               int low, int high) {
    const auto found = request.Query.find(key);
    if (found == request.Query.end())
        return fallback;
    const std::string& text = found->second;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts neither a leading space nor a plus sign, and stops at the first character
    // that does not fit; comparing `end` therefore refuses "30x". Empty text and numbers too large
    // for int come back as errors.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace ledboard
