// The update ring: order, wrap-around, and the merge when it is full.
#include "UpdateRing.h"
#include "BoardContent.h"
#include "PtyBoard.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ledboard;

namespace {

std::vector<uint8_t> Filled(uint8_t value) {
    return std::vector<uint8_t>(768, value);
}

TEST(UpdateRing, HandsOverSlotsInOrderAcrossTheWrap) {
    UpdateRing ring;
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Front(), nullptr);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(ring.Put(i, Filled(static_cast<uint8_t>(i)), i % 2 == 0,
                               "q" + std::to_string(i), false),
                      UpdateRing::PutResult::Queued);
        EXPECT_EQ(ring.WaitingCount(), 30);
        for (int i = 0; i < 30; ++i) {
            BoardUpdate* slot = ring.Front();
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->Flags, i);
            EXPECT_EQ(slot->Bitmap, Filled(static_cast<uint8_t>(i)));
            EXPECT_EQ(slot->QueueTooLong, i % 2 == 0);
            EXPECT_EQ(slot->QueueText, "q" + std::to_string(i));
            ring.Advance();
        }
        EXPECT_TRUE(ring.Empty());
    }
    EXPECT_EQ(ring.ReadPos(), 90 % UpdateRing::SlotCount);
}

TEST(UpdateRing, FullRingMergesIntoTheNewestWaitingSlot) {
    UpdateRing ring;
    int queued = 0, merged = 0;
    for (int i = 1; i <= 60; ++i) {
        int32_t flags = jpBusNo;
        if (i == 49)
            flags = jpQueueList;
        if (i == 55)
            flags = jpReadyList;
        const auto result = ring.Put(flags, Filled(static_cast<uint8_t>(i)), i == 60,
                                     "picture " + std::to_string(i), i == 50);
        (result == UpdateRing::PutResult::Queued ? queued : merged)++;
    }
    EXPECT_EQ(queued, 48); // one slot always stays free
    EXPECT_EQ(merged, 12);
    EXPECT_EQ(ring.WaitingCount(), 48);

    const int newest = (ring.WritePos() + UpdateRing::SlotCount - 1) % UpdateRing::SlotCount;
    const BoardUpdate& last = ring.Slot(newest);
    EXPECT_EQ(last.Bitmap, Filled(60));
    EXPECT_EQ(last.QueueText, "picture 60");
    EXPECT_TRUE(last.QueueTooLong);
    EXPECT_TRUE(last.AfterIdle); // picture 50 came after idle mode
    EXPECT_EQ(last.Flags, jpBusNo | jpQueueList | jpReadyList);

    // The older slots are untouched; the consumer meets the merged one last.
    for (int i = 1; i <= 47; ++i) {
        ASSERT_EQ(ring.Front()->Bitmap, Filled(static_cast<uint8_t>(i)));
        EXPECT_FALSE(ring.Front()->AfterIdle);
        ring.Advance();
    }
    EXPECT_EQ(ring.Front(), &last);
    ring.Advance();
    EXPECT_TRUE(ring.Empty());
    // Room again: the next picture is queued.
    EXPECT_EQ(ring.Put(0, Filled(1), false, "", false), UpdateRing::PutResult::Queued);
}

TEST(UpdateRing, ShortPictureIsRefused) {
    UpdateRing ring;
    EXPECT_THROW(ring.Put(0, std::vector<uint8_t>(767), false, "", false), BoardError);
    EXPECT_TRUE(ring.Empty());
}

TEST(UpdateRing, ShortPictureIntoAFullRingLeavesEverySlotReachable) {
    // On the heap: should the consumer get stuck, it must not outlive the ring.
    auto* ring = new UpdateRing;
    for (int i = 0; i < UpdateRing::SlotCount - 1; ++i)
        ring->Put(i, Filled(static_cast<uint8_t>(i)), false, "", false);
    EXPECT_THROW(ring->Put(0, std::vector<uint8_t>(767), false, "", false), BoardError);

    // The consumer takes every waiting slot, the newest one (where the refused
    // picture would have been merged) included.
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};
    std::thread consumer([&taken, &done, ring] {
        while (ring->Front() != nullptr) {
            ring->Advance();
            ++taken;
        }
        done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        consumer.detach();
        FAIL() << "the consumer is held up after " << taken << " slots";
    }
    consumer.join();
    EXPECT_EQ(taken, UpdateRing::SlotCount - 1);
    delete ring;
}

// A producer far faster than the consumer: every slot the consumer takes is
// one whole picture (never half of a merge), and pictures only move forward.
TEST(UpdateRing, ConsumerNeverSeesATornPicture) {
    UpdateRing ring;
    constexpr int Pictures = 20000;
    std::thread producer([&] {
        for (int i = 1; i <= Pictures; ++i)
            ring.Put(i, Filled(static_cast<uint8_t>(i)), false, std::to_string(i), false);
    });
    int lastSeen = 0;
    bool torn = false, backwards = false;
    while (lastSeen < Pictures) {
        BoardUpdate* slot = ring.Front();
        if (slot == nullptr) {
            std::this_thread::yield();
            continue;
        }
        const int number = std::stoi(slot->QueueText);
        torn |= slot->Bitmap != Filled(static_cast<uint8_t>(number));
        backwards |= number <= lastSeen;
        lastSeen = number;
        ring.Advance();
    }
    producer.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(lastSeen, Pictures); // the last picture always arrives
}

} // namespace
