/*
 * Turns a metrics page into two maps, one from family to type and one from series to value, which
 * tests then query through Value. Parse goes through the text once, line by line, and the types
 * gathered so far decide whether a sample is allowed, so the order of the lines matters. The first
 * violation ends the parse with an exception and no partial result is returned.
 */
#pragma once
// A strict reader of the Prometheus text format (0.0.4) for the tests: every
// line must be a HELP, a TYPE or a sample of a family typed before it; names,
// label syntax, escapes and values are checked; a series may appear once.
// Throws std::runtime_error with the line at fault.

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

namespace prometheus {

struct Exposition {
    std::map<std::string, std::string> Types; // family -> counter, gauge, ...
    std::map<std::string, double> Samples;    // "name{labels as sent}" -> value
    // Throws for a missing series, so that it cannot be mistaken for one whose value is 0. The key
    // must match the sent text, including label order.
    double Value(const std::string& series) const {
        const auto found = Samples.find(series);
        if (found == Samples.end())
            throw std::runtime_error("no series " + series);
        return found->second;
    }
};

inline Exposition Parse(const std::string& text) {
    // The emptiness test comes first because back() needs a character. The closing line feed also
    // guarantees that each search for a line end in the loop succeeds.
    if (text.empty() || text.back() != '\n')
        throw std::runtime_error("exposition must end with a line feed");
    // Static, so the expressions are compiled once and shared by later calls.
    static const std::regex name(R"([a-zA-Z_:][a-zA-Z0-9_:]*)");
    static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*))");
    static const std::regex type(
        R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|summary|histogram|untyped))");
    // name, optional {labels}, value, optional timestamp.
    static const std::regex sample(
        R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*",?)*)\})? (\S+)( -?[0-9]+)?)");
    static const std::regex label(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)\"(,|$))");

    Exposition result;
    std::set<std::string> familiesWithSamples;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        std::smatch m;
        // HELP lines are checked for form alone and leave nothing in the result.
        if (line.rfind("# HELP ", 0) == 0) {
            if (!std::regex_match(line, m, help))
                throw std::runtime_error("bad HELP: " + line);
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            if (!std::regex_match(line, m, type))
                throw std::runtime_error("bad TYPE: " + line);
            if (result.Types.count(m[1]) || familiesWithSamples.count(m[1]))
                throw std::runtime_error("TYPE repeated or after samples: " + line);
            result.Types[m[1]] = m[2];
            continue;
        }
        // Stricter than the format itself, which allows free comments and blank lines.
        if (line.empty() || line[0] == '#')
            throw std::runtime_error("stray line: '" + line + "'");
        if (!std::regex_match(line, m, sample))
            throw std::runtime_error("bad sample: " + line);
        const std::string sampleName = m[1];
        std::string family = sampleName;
        // A family typed under the full sample name wins. Otherwise one suffix is taken off:
        // "t_sum" counts towards "t" if "t" has a type. The suffixes are accepted whatever that
        // type is.
        if (!result.Types.count(family)) {
            for (const char* suffix : {"_sum", "_count", "_bucket"}) {
                const std::string s = suffix;
                if (family.size() > s.size() && family.ends_with(s) &&
                    result.Types.count(family.substr(0, family.size() - s.size()))) {
                    family = family.substr(0, family.size() - s.size());
                    break;
                }
            }
        }
        if (!result.Types.count(family))
            throw std::runtime_error("sample without TYPE: " + line);
        familiesWithSamples.insert(family);
        // Group 3 is the text between the braces, empty when there are none; group 4 is the value.
        // The optional timestamp in group 5 is not kept.
        const std::string labels = m[3];
        std::set<std::string> labelNames;
        // The sample expression has already proved the label syntax, so this walk just collects
        // names: a="1",a="2" fails at its second insert.
        for (std::sregex_iterator i(labels.begin(), labels.end(), label), e; i != e; ++i)
            if (!labelNames.insert((*i)[1]).second)
                throw std::runtime_error("label repeated: " + line);
        const std::string valueText = m[4];
        double value = 0;
        if (valueText == "+Inf")
            value = INFINITY;
        else if (valueText == "-Inf")
            value = -INFINITY;
        else if (valueText == "NaN")
            value = NAN;
        else {
            char* endOfNumber = nullptr;
            value = std::strtod(valueText.c_str(), &endOfNumber);
            // strtod stops at the first character it cannot use, so "1.5x" leaves it at the x and
            // is refused.
            if (*endOfNumber != '\0' || valueText.empty())
                throw std::runtime_error("bad value: " + line);
        }
        // Written as a negation so that NaN, which fails every comparison, is refused for a
        // counter too.
        if (result.Types[family] == "counter" && !(value >= 0))
            throw std::runtime_error("negative counter: " + line);
        // Empty braces are dropped, so "x{}" and "x" are the same series and may not both appear.
        // Labels in another order make a different key.
        const std::string series = sampleName + (labels.empty() ? "" : "{" + labels + "}");
        if (!result.Samples.emplace(series, value).second)
            throw std::runtime_error("series repeated: " + line);
    }
    return result;
}

} // namespace prometheus
