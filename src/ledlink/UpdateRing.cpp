#include "UpdateRing.h"

#include "Utils.h"

#include <algorithm>
#include <thread>

namespace ledboard {

BoardUpdate::BoardUpdate(int32_t AWidth, int32_t AHeight)
    : Width(AWidth), Height(AHeight),
      Bitmap(static_cast<std::size_t>((AWidth + 7) / 8) * static_cast<std::size_t>(AHeight), 0) {}

void BoardUpdate::SetBitmap(const uint8_t* data, std::size_t size) {
    if (size < Bitmap.size())
        throw BoardError("Picture of " + std::to_string(size) + " bytes is shorter than the " +
                         std::to_string(Bitmap.size()) + " bytes of a board picture");
    std::copy_n(data, Bitmap.size(), Bitmap.begin());
}

void BoardUpdate::MergeNewer(int32_t flags, const uint8_t* bitmap, std::size_t size,
                             bool queueTooLong, const std::string& queueText, bool afterIdle) {
    SetBitmap(bitmap, size);
    Flags |= flags;
    QueueTooLong = queueTooLong;
    QueueText = queueText;
    AfterIdle = AfterIdle || afterIdle;
}

UpdateRing::UpdateRing(int32_t slotWidth, int32_t slotHeight) {
    for (auto& slot : FSlots)
        slot = std::make_unique<BoardUpdate>(slotWidth, slotHeight);
}

int UpdateRing::WaitingCount() const {
    const int count = WritePos() - ReadPos();
    return count < 0 ? count + SlotCount : count;
}

UpdateRing::PutResult UpdateRing::Put(int32_t flags, const uint8_t* bitmap, std::size_t size,
                                      bool queueTooLong, const std::string& queueText,
                                      bool afterIdle) {
    const int write = FWritePos.load(std::memory_order_relaxed); // only this side writes it
    if (Next(write) == FReadPos.load(std::memory_order_acquire)) {
        // Full: fold the picture into the newest waiting slot. The consumer is
        // a whole ring away from it; announcing the merge before looking at its
        // position again (both sequentially consistent) makes sure it cannot
        // step into the slot while the merge runs.
        const int newest = write == 0 ? SlotCount - 1 : write - 1;
        FMergingPos.store(newest, std::memory_order_seq_cst);
        if (FReadPos.load(std::memory_order_seq_cst) != newest) {
            try {
                FSlots[newest]->MergeNewer(flags, bitmap, size, queueTooLong, queueText, afterIdle);
            } catch (...) {
                // A refused picture must not leave the consumer shut out.
                FMergingPos.store(-1, std::memory_order_release);
                throw;
            }
            FMergingPos.store(-1, std::memory_order_release);
            return PutResult::Merged;
        }
        // The consumer has reached the newest slot, so the ring has room now.
        FMergingPos.store(-1, std::memory_order_release);
    }
    BoardUpdate& slot = *FSlots[write];
    slot.SetBitmap(bitmap, size);
    slot.Flags = flags;
    slot.QueueTooLong = queueTooLong;
    slot.QueueText = queueText;
    slot.AfterIdle = afterIdle;
    FWritePos.store(Next(write), std::memory_order_release);
    return PutResult::Queued;
}

BoardUpdate* UpdateRing::Front() {
    const int read = FReadPos.load(std::memory_order_relaxed); // only this side writes it
    if (read == FWritePos.load(std::memory_order_acquire))
        return nullptr;
    // Rare: the producer is folding a newer picture into this very slot.
    while (FMergingPos.load(std::memory_order_seq_cst) == read)
        std::this_thread::yield();
    std::atomic_thread_fence(std::memory_order_acquire);
    return FSlots[read].get();
}

void UpdateRing::Advance() {
    const int read = FReadPos.load(std::memory_order_relaxed);
    if (read == FWritePos.load(std::memory_order_acquire))
        return;
    FReadPos.store(Next(read), std::memory_order_seq_cst);
}

} // namespace ledboard
