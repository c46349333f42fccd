#pragma once
// The pictures waiting for the LED board: one slot per drawing, handed from
// the board window (the one producer, main thread) to the display control
// thread (the one consumer) without a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ledboard {

// One queued picture: a snapshot of the whole dot bitmap (band layout), the
// part bits that changed, and the queue-list text with its overflow flag.
class BoardUpdate {
public:
    BoardUpdate(int32_t AWidth, int32_t AHeight);

    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Bitmap; // ((Width + 7) / 8) * Height bytes, zero at creation
    int32_t Flags = 0;
    bool QueueTooLong = false;
    std::string QueueText;
    bool AfterIdle = false;

    // Copies exactly Bitmap.size() bytes; throws BoardError when `size` is shorter.
    void SetBitmap(const uint8_t* data, std::size_t size);
    void SetBitmap(const std::vector<uint8_t>& data) { SetBitmap(data.data(), data.size()); }

    // Folds a newer picture into this one: part bits OR-ed, the newer bitmap,
    // queue text and overflow flag, AfterIdle kept when either had it.
    void MergeNewer(int32_t flags, const uint8_t* bitmap, std::size_t size, bool queueTooLong,
                    const std::string& queueText, bool afterIdle);
};

class UpdateRing {
public:
    static constexpr int SlotCount = 49;
    static constexpr int BoardWidth = 192;
    static constexpr int BoardHeight = 32;

    explicit UpdateRing(int32_t slotWidth = BoardWidth, int32_t slotHeight = BoardHeight);

    static int Next(int pos) { return pos + 1 == SlotCount ? 0 : pos + 1; }

    // Positions: read with acquire. The ring is empty when they are equal.
    int ReadPos() const { return FReadPos.load(std::memory_order_acquire); }
    int WritePos() const { return FWritePos.load(std::memory_order_acquire); }
    bool Empty() const { return ReadPos() == WritePos(); }
    int WaitingCount() const;

    BoardUpdate& Slot(int index) { return *FSlots.at(index); }
    const BoardUpdate& Slot(int index) const { return *FSlots.at(index); }

    // Producer. Fills the slot at WritePos and then advances it. When the ring
    // is full the picture is merged into the newest waiting slot instead of
    // being dropped, so the board never misses the latest picture.
    enum class PutResult { Queued, Merged };
    PutResult Put(int32_t flags, const uint8_t* bitmap, std::size_t size, bool queueTooLong,
                  const std::string& queueText, bool afterIdle);
    PutResult Put(int32_t flags, const std::vector<uint8_t>& bitmap, bool queueTooLong,
                  const std::string& queueText, bool afterIdle) {
        return Put(flags, bitmap.data(), bitmap.size(), queueTooLong, queueText, afterIdle);
    }

    // Consumer. The slot at ReadPos, or nullptr when the ring is empty; stays
    // valid and untouched by the producer until Advance.
    BoardUpdate* Front();
    void Advance();

private:
    std::array<std::unique_ptr<BoardUpdate>, SlotCount> FSlots;
    std::atomic<int> FReadPos{0};
    std::atomic<int> FWritePos{0};
    // Slot the producer is merging into, -1 when none: the consumer does not
    // enter that slot until the merge is done.
    std::atomic<int> FMergingPos{-1};
};

} // namespace ledboard
