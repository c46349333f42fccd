#include "QuietMode.h"

#include <QCoreApplication>
#include <QStringList>
#include <atomic>

namespace ledboard {

namespace {
// -1: follow the command line; 0 or 1: the override.
std::atomic<int> Override{-1};
} // namespace

bool QuietMode() {
    const int forced = Override.load();
    if (forced >= 0)
        return forced != 0;
    // Read afresh on every call, as the arguments are the only input.
    const QStringList args = QCoreApplication::arguments();
    return args.size() > 1 && args.at(1).toUpper().contains(QStringLiteral("PC"));
}

void SetQuietModeOverride(std::optional<bool> value) {
    Override.store(value ? int(*value) : -1);
}

} // namespace ledboard
