/*
 * Fetches a JSON status document over plain HTTP and turns it into text for a person. The two
 * public functions are separate steps: FetchStatus blocks on its own socket and returns the body,
 * and StatusReport takes those bytes and does no network work, so the body can also be used
 * unformatted. Small helpers turn single JSON values into words and numbers. Missing members fall
 * back to defaults such as "never", "no" or 0, so an incomplete document still gives a report.
 */
#include "StatusReport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace {

// A null or missing timestamp is no string and reads as "never".
QString When(const QJsonValue& iso) {
    if (!iso.isString())
        return QStringLiteral("never");
    const QDateTime at = QDateTime::fromString(iso.toString(), Qt::ISODateWithMs);
    // secsTo compares instants, so UTC on one side is fine whatever offset the stamp carries:
    // 12:00:00Z read at 12:00:05Z gives 5. The time itself is shown in local time.
    const qint64 ago = at.secsTo(QDateTime::currentDateTimeUtc());
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" (%1 s ago)").arg(ago);
}

QString YesNo(const QJsonValue& value) {
    return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
}

// JSON numbers arrive as doubles. Fixed format without decimals prints 1234567 in full, where the
// default format would give 1.23457e+06.
QString Number(const QJsonValue& value) {
    return QString::number(value.toDouble(), 'f', 0);
}

} // namespace

// `error` is written only on failure, so the caller must pass it in empty and test it afterwards.
QByteArray FetchStatus(const QString& host, quint16 port, QString& error) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(10000)) {
        error = QStringLiteral("cannot connect to %1:%2: %3")
                    .arg(host)
                    .arg(port)
                    .arg(socket.errorString());
        return {};
    }
    socket.write("GET /status.json HTTP/1.1\r\nHost: " + host.toUtf8() +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // The server closes the connection after its answer.
    while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
        // Waits only when nothing is left to read. A close by the server and 10 seconds of silence
        // both end the loop, and whatever has arrived is then checked below.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
            break;
        answer += socket.readAll();
        // Bounds the memory a never-ending answer can take. The test follows the append, so the
        // last chunk may go past 16 MiB.
        if (answer.size() > 16 * 1024 * 1024)
            break;
    }
    // The first blank line ends the HTTP head, and the body starts 4 bytes later, after
    // "\r\n\r\n".
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 200") || headEnd < 0) {
        error = QStringLiteral("%1:%2 did not answer with the status: %3")
                    .arg(host)
                    .arg(port)
                    .arg(QString::fromUtf8(answer.left(answer.indexOf("\r\n"))));
        return {};
    }
    return answer.mid(headEnd + 4);
}

QString StatusReport(const QByteArray& json) {
    // Text that does not parse gives a null document, which is no object either, so both cases
    // return the empty string.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return {};
    const QJsonObject s = document.object();
    const QJsonObject program = s["program"].toObject();
    const QJsonObject link = s["link"].toObject();
    const QJsonObject frame = s["frame"].toObject();
    QString out;
    // The two-argument arg fills %1 and %2, then each further call fills the lowest marker left:
    // the table, then the idle note or nothing.
    out += QStringLiteral("ledboard %1, started %2, serving table %3%4\n")
               .arg(program["version"].toString(), When(program["started"]))
               .arg(s["served_table"].toInt())
               .arg(s["idle"].toBool() ? QStringLiteral(" (idle, clock)") : QString());
    if (link["driven"].toBool())
        out += QStringLiteral("Board link: %1 - %2\n")
                   .arg(link["port"].toString(), link["state"].toString());
    else
        out += QStringLiteral("Board link: not driven (TablicaLED=0)\n");
    out += QStringLiteral("  open %1, answering %2, last acknowledgement %3\n")
               .arg(YesNo(link["open"]), YesNo(link["answering"]), When(link["last_ack"]));
    out += QStringLiteral("  frames sent %1, unanswered %2, reconnects %3\n")
               .arg(Number(link["frames_sent"]), Number(link["unanswered"]),
                    Number(link["reconnects"]));
    out += QStringLiteral("Frame: #%1, %2 dots lit\n")
               .arg(Number(frame["version"]))
               .arg(frame["lit_dots"].toInt());
    QStringList kinds;
    const QJsonObject lines = s["lines_received"].toObject();
    // The total is printed ahead of the brackets, so it is skipped here. With job 3, ready 2 and
    // total 5 the line reads "Lines received: 5 (job 3, ready 2)".
    for (auto i = lines.begin(); i != lines.end(); ++i)
        if (i.key() != QLatin1String("total"))
            kinds << i.key() + ' ' + Number(i.value());
    out += QStringLiteral("Lines received: %1 (%2); connections %3\n")
               .arg(Number(lines["total"]), kinds.join(QStringLiteral(", ")),
                    Number(s["connections"]));
    out += QStringLiteral("Tables:\n");
    for (const QJsonValue& value : s["tables"].toArray()) {
        const QJsonObject table = value.toObject();
        // A table with no last line shows "-", and '*' marks the table whose number equals
        // served_table.
        const QString line = table["last_line"].toString();
        out += QStringLiteral("  %1%2 %3  %4\n")
                   .arg(table["table"].toInt() == s["served_table"].toInt() ? '*' : ' ')
                   .arg(table["table"].toInt())
                   .arg(line.isEmpty() ? QStringLiteral("-") : line, table["time"].toString());
    }
    const QJsonArray log = s["log"].toArray();
    if (!log.isEmpty()) {
        out += QStringLiteral("Last log lines:\n");
        for (const QJsonValue& line : log)
            out += QStringLiteral("  ") + line.toString() + '\n';
    }
    return out;
}
