#pragma once
// The board pictures made last, by frame version and zoom: a page and a
// second page at another zoom find theirs again, and a picture of the frame
// before stays until newer ones push it out (the oldest made goes first).

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <optional>

namespace ledboard {

class PictureCache {
public:
    static constexpr std::size_t DefaultCapacity = 8;
    explicit PictureCache(std::size_t capacity = DefaultCapacity) : FCapacity(capacity) {}

    std::optional<QByteArray> Find(uint64_t frameVersion, int zoom) const;
    void Put(uint64_t frameVersion, int zoom, QByteArray png);
    std::size_t Size() const { return FPictures.size(); }

private:
    struct Picture {
        uint64_t FrameVersion;
        int Zoom;
        QByteArray Png;
    };
    std::size_t FCapacity;
    std::deque<Picture> FPictures; // oldest first
};

} // namespace ledboard
