#include "QuietMode.h"

#include <QCoreApplication>
#include <QStringList>

bool QuietMode() {
    // Read afresh on every call, as the arguments are the only input.
    const QStringList args = QCoreApplication::arguments();
    return args.size() > 1 && args.at(1).toUpper().contains(QStringLiteral("PC"));
}
