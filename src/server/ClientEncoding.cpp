#include "ClientEncoding.h"
#include "Windows1250.h"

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
    return ToWindows1250(decoder.decode(QByteArrayView(utf8.data(), std::ssize(utf8))));
}

std::string ClientLineToProgramText(std::string line, ClientEncoding encoding) {
    if (encoding == ClientEncoding::Utf8)
        return Utf8ToWindows1250(line);
    return line;
}

} // namespace ledboard
