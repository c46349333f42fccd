/*
 * Converts between byte strings and QString in Windows-1250, the encoding used for the service's
 * texts and the board's fields, and falls back to Latin-1 when Qt offers no converter for that
 * name.
 */
#include "ProgramText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace ledboard {

QString FromProgramText(const std::string& bytes) {
    QStringDecoder decoder("windows-1250");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToProgramText(const QString& text) {
    QStringEncoder encoder("windows-1250", QStringConverter::Flag::Default);
    if (!encoder.isValid())
        return text.toLatin1().toStdString();
    const QByteArray bytes = encoder.encode(text);
    return bytes.toStdString();
}

} // namespace ledboard
