#include "ClientEncoding.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace ledboard {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Windows-1250's bytes $80..$FF as Qt reads them, sorted by character: the
// way back. Qt's encoder would do, but it writes SUB ($1A) for a character
// it lacks and, in Qt 6.4, cannot be told to forget that error again, so it
// cannot say which characters to replace.
const std::vector<std::pair<char16_t, char>>& UpperHalf() {
    static const std::vector<std::pair<char16_t, char>> table = [] {
        std::vector<std::pair<char16_t, char>> pairs;
        QStringDecoder decoder("windows-1250");
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const char c = static_cast<char>(byte);
            decoder.resetState();
            const QString one = decoder.decode(QByteArrayView(&c, 1));
            if (decoder.isValid() && one.size() == 1 && one[0] != QChar::ReplacementCharacter)
                pairs.emplace_back(one[0].unicode(), c);
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return table;
}

} // namespace

std::optional<ClientEncoding> ClientEncodingFromName(std::string_view name) {
    if (SameName(name, "windows-1250") || SameName(name, "cp1250"))
        return ClientEncoding::Windows1250;
    if (SameName(name, "utf-8") || SameName(name, "utf8"))
        return ClientEncoding::Utf8;
    return std::nullopt;
}

std::string Utf8ToWindows1250(std::string_view utf8) {
    // Malformed sequences decode to U+FFFD, which Windows-1250 lacks.
    // Stateless: a sequence cut off at the end of the line is malformed too.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(utf8.data(), std::ssize(utf8)));
    const std::vector<std::pair<char16_t, char>>& upperHalf = UpperHalf();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += static_cast<char>(unit);
            continue;
        }
        // A character beyond U+FFFF takes two units and is one '?'.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        const auto found =
            std::lower_bound(upperHalf.begin(), upperHalf.end(), unit,
                             [](const std::pair<char16_t, char>& entry, char16_t character) {
                                 return entry.first < character;
                             });
        bytes += found != upperHalf.end() && found->first == unit ? found->second : '?';
    }
    return bytes;
}

std::string ClientLineToProgramText(std::string line, ClientEncoding encoding) {
    if (encoding == ClientEncoding::Utf8)
        return Utf8ToWindows1250(line);
    return line;
}

} // namespace ledboard
