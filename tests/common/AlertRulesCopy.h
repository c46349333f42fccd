#pragma once
// Test copies of the shipped alert rules: the same expressions, with every
// `for:` shortened (so an end-to-end run takes seconds, not minutes) and/or
// the annotations left out (promtool's rule tests compare their whole text).
// The shipped file itself is never changed.

#include <regex>
#include <sstream>
#include <string>

namespace alertrules {

inline std::string TestCopy(const std::string& rules, bool dropAnnotations,
                            const std::string& shortFor = {}) {
    std::istringstream in(rules);
    std::string out, line;
    std::size_t annotationsIndent = std::string::npos;
    static const std::regex forLine(R"(^(\s*)for: \S+\s*$)");
    while (std::getline(in, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (annotationsIndent != std::string::npos) {
            if (indent == std::string::npos || indent > annotationsIndent)
                continue;
            annotationsIndent = std::string::npos;
        }
        if (dropAnnotations && indent != std::string::npos &&
            line.compare(indent, std::string::npos, "annotations:") == 0) {
            annotationsIndent = indent;
            continue;
        }
        std::smatch m;
        if (!shortFor.empty() && std::regex_match(line, m, forLine))
            line = m[1].str() + "for: " + shortFor;
        out += line + '\n';
    }
    return out;
}

} // namespace alertrules
