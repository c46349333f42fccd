/*
 * Builds 256-entry tables that map a byte to its Unicode code point, either by running single
 * bytes through a Qt decoder or, for ASCII, by identity. Code page names and BDF charset names are
 * two ways into the same builders. Entries start at -1 and bytes below 0x20 keep it.
 */
#include "CodePage.h"

#include <QString>
#include <QStringDecoder>

#include <stdexcept>

namespace ledboard {

namespace {

CodePageMap DecodeAll(const char* converterName) {
    CodePageMap table;
    table.fill(-1);
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        // A new decoder for each byte keeps state or an error from one byte from affecting the
        // next.
        QStringDecoder decoder(converterName);
        if (!decoder.isValid())
            throw std::invalid_argument(std::string("no converter for ") + converterName);
        const char c = static_cast<char>(byte);
        QString text = decoder.decode(QByteArrayView(&c, 1));
        // A byte that yields no single UTF-16 unit, such as the lead byte of a multi-byte charset,
        // stays -1.
        if (decoder.hasError() || text.size() != 1)
            continue;
        const char16_t unit = text.at(0).unicode();
        if (unit == 0xFFFD || unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0))
            continue; // unassigned, or a control code
        table[static_cast<std::size_t>(byte)] = unit;
    }
    return table;
}

CodePageMap AsciiTable() {
    CodePageMap table;
    table.fill(-1);
    for (int byte = 0x20; byte < 0x7F; ++byte)
        table[static_cast<std::size_t>(byte)] = byte;
    return table;
}

} // namespace

CodePageMap CodePageTable(const std::string& name) {
    if (name == "852")
        return DecodeAll("IBM852");
    if (name == "1250")
        return DecodeAll("windows-1250");
    if (name == "ascii")
        return AsciiTable();
    throw std::invalid_argument("unknown code page '" + name + "' (852, 1250 or ascii)");
}

CodePageMap FontEncodingTable(const std::string& registry, const std::string& encoding) {
    QString reg = QString::fromStdString(registry).toUpper();
    if (reg.startsWith(QLatin1String("ISO646")) || reg == QLatin1String("ASCII"))
        return AsciiTable();
    if (reg == QLatin1String("ISO8859")) {
        // Registry ISO8859 with encoding 2 becomes ISO-8859-2, the converter name with the extra
        // hyphen.
        const std::string name = "ISO-8859-" + encoding;
        return DecodeAll(name.c_str());
    }
    const std::string name = registry + "-" + encoding;
    return DecodeAll(name.c_str());
}

int WindowsCharSet(const std::string& codePage) {
    if (codePage == "852")
        return 255; // OEM_CHARSET
    if (codePage == "1250")
        return 238; // EASTEUROPE_CHARSET
    return 0;       // ANSI_CHARSET
}

} // namespace ledboard
