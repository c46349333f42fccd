#include "Windows1250.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace ledboard {

namespace {

// Both directions as tables built once from Qt's codec: lookups are cheap
// per line and need no converter state, so any thread may convert. Qt's own
// encoder cannot serve the way back: it writes SUB ($1A) for a character it
// lacks and cannot say which one that was.
struct CodePage {
    std::array<char16_t, 256> ToUnicode{};
    std::vector<std::pair<char16_t, char>> FromUnicode; // upper half, sorted

    CodePage() {
        QStringDecoder decoder("windows-1250");
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            decoder.resetState();
            const QString one =
                decoder.isValid() ? decoder.decode(QByteArrayView(&c, 1)) : QString();
            // Bytes the code page leaves undefined read as Latin-1, as before.
            const bool defined = one.size() == 1 && one[0] != QChar::ReplacementCharacter;
            ToUnicode[static_cast<std::size_t>(byte)] =
                defined ? one[0].unicode() : static_cast<char16_t>(byte);
            if (defined && byte >= 0x80)
                FromUnicode.emplace_back(one[0].unicode(), c);
        }
        std::sort(FromUnicode.begin(), FromUnicode.end());
    }
};

const CodePage& Windows1250() {
    static const CodePage page;
    return page;
}

} // namespace

QString FromWindows1250(std::string_view bytes) {
    const CodePage& page = Windows1250();
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes)
        *out++ = QChar(page.ToUnicode[static_cast<unsigned char>(c)]);
    return text;
}

std::string ToWindows1250(const QString& text, std::size_t* unmapped) {
    const CodePage& page = Windows1250();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    std::size_t missing = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += static_cast<char>(unit);
            continue;
        }
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        const auto found = std::lower_bound(
            page.FromUnicode.begin(), page.FromUnicode.end(), unit,
            [](const std::pair<char16_t, char>& entry, char16_t ch) { return entry.first < ch; });
        if (found != page.FromUnicode.end() && found->first == unit) {
            bytes += found->second;
        } else {
            bytes += '?';
            ++missing;
        }
    }
    if (unmapped != nullptr)
        *unmapped = missing;
    return bytes;
}

} // namespace ledboard
