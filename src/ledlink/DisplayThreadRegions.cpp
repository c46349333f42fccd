// The region lookup from the content model's layout: kept apart from the
// thread, which only ever sees the lookup function.
#include "BoardContent.h"
#include "DisplayThread.h"
#include "Layout.h"

namespace ledboard {

void DisplayThread::SetContent(const BoardContent* jobInfo) {
    if (jobInfo == nullptr) {
        RegionLookup = nullptr;
        return;
    }
    RegionLookup = [jobInfo](const std::string& name) -> std::optional<DotRect> {
        const Region* region = jobInfo->FindRegion(name);
        if (region == nullptr)
            return std::nullopt;
        return region->Frame();
    };
}

} // namespace ledboard
