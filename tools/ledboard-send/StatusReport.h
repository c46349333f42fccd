#pragma once
// ledboard-send status: fetches /status.json from a program's status server
// and writes it in a form a person reads.

#include <QByteArray>
#include <QString>

// GET /status.json from host:port; the body, or the reason in `error`.
QByteArray FetchStatus(const QString& host, quint16 port, QString& error);

// The readable report of a status document; empty when it is no such document.
QString StatusReport(const QByteArray& json);
