/*
 * Holds finished pictures in a short queue searched from the front; when it is full, storing
 * another pushes out the one stored first, however recently that one was looked up.
 */
#include "PictureCache.h"

namespace ledboard {

std::optional<QByteArray> PictureCache::Find(uint64_t frameVersion, int zoom) const {
    for (const Picture& picture : FPictures)
        if (picture.FrameVersion == frameVersion && picture.Zoom == zoom)
            return picture.Png;
    return std::nullopt;
}

void PictureCache::Put(uint64_t frameVersion, int zoom, QByteArray png) {
    // Refusing capacity 0 here also guards the loop below: 0 >= 0 would stay true and pop an empty
    // deque. A picture already held keeps its place in the queue.
    if (Find(frameVersion, zoom) || FCapacity == 0)
        return;
    while (FPictures.size() >= FCapacity)
        FPictures.pop_front();
    FPictures.push_back({frameVersion, zoom, std::move(png)});
}

} // namespace ledboard
