// Kept apart so that the thread links without the content model when the
// region lookup is given directly.
#include "DisplayJobs.h"
#include "DisplayThread.h"
#include "MDClasses.h"

void TDisplayControlThread::SetJobInfo(const TMainJobInfo* jobInfo) {
    if (jobInfo == nullptr) {
        RegionLookup = nullptr;
        return;
    }
    RegionLookup = [jobInfo](const std::string& name) -> std::optional<TFrame16> {
        const TMDInfoConfig* region = jobInfo->FindRegion(name);
        if (region == nullptr)
            return std::nullopt;
        return region->Frame();
    };
}
