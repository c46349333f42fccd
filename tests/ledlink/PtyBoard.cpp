/*
 * Plays the board on the master side of a pseudo-terminal while the code under test opens the
 * slave path. One thread reads the bytes, feeds them to the frame reader, records each result,
 * wakes the waiting tests and writes back what the reply rule answers. The rule and the results
 * are shared with the test's thread and guarded by FLock; the frame reader is used by the board's
 * thread alone.
 */
#include "PtyBoard.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    // Raw mode keeps the terminal from echoing the host's bytes or translating them, which would
    // corrupt frames and replies.
    termios raw{};
    tcgetattr(FSlave, &raw);
    cfmakeraw(&raw);
    tcsetattr(FSlave, TCSANOW, &raw);
    FSlavePath = name;
}

PtyPair::~PtyPair() {
    if (FSlave >= 0)
        close(FSlave);
    if (FMaster >= 0)
        close(FMaster);
}

ScriptedBoard::ScriptedBoard(uint8_t address)
    : FReader(static_cast<uint8_t>(address * 4)), FRule(BoardReply) {
    // Started in the constructor's body, when all members that Run uses have been initialised.
    FThread = std::thread([this] { Run(); });
}

// Run checks the flag between polls of at most 10 ms. The join must finish before the members the
// thread uses are destroyed.
ScriptedBoard::~ScriptedBoard() {
    FStop = true;
    FThread.join();
}

std::string ScriptedBoard::BoardReply(const BoardFrame& frame) {
    return frame.IsStatusPoll ? StatusReply(0) : AcknowledgementReply(frame.Code);
}

void ScriptedBoard::SetReplyRule(ReplyRule rule) {
    std::lock_guard lock(FLock);
    FRule = std::move(rule);
}

std::vector<BoardFrameResult> ScriptedBoard::Results() const {
    std::lock_guard lock(FLock);
    return FResults;
}

std::vector<std::string> ScriptedBoard::Frames() const {
    std::lock_guard lock(FLock);
    std::vector<std::string> frames;
    for (const BoardFrameResult& result : FResults)
        if (result.Valid)
            frames.push_back(result.Frame.Raw);
    return frames;
}

std::size_t ScriptedBoard::FrameCount() const {
    return Frames().size();
}

// Counts valid frames since the last Clear, including those that came before the call, and returns
// false if the time runs out first.
bool ScriptedBoard::WaitForFrames(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        std::size_t valid = 0;
        for (const BoardFrameResult& result : FResults)
            valid += result.Valid ? 1 : 0;
        return valid >= count;
    });
}

void ScriptedBoard::Clear() {
    std::lock_guard lock(FLock);
    FResults.clear();
}

void ScriptedBoard::Run() {
    auto lastByte = std::chrono::steady_clock::now();
    while (!FStop) {
        pollfd fd{FPty.Master(), POLLIN, 0};
        const int ready = poll(&fd, 1, 10);
        std::vector<BoardFrameResult> results;
        if (ready > 0 && (fd.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t count = read(FPty.Master(), buffer, sizeof buffer);
            if (count > 0) {
                FReader.Feed(std::string_view(buffer, static_cast<std::size_t>(count)), results);
                lastByte = std::chrono::steady_clock::now();
            }
        } else if (FReader.HasPending() &&
                   std::chrono::steady_clock::now() - lastByte > std::chrono::milliseconds(300)) {
            // After more than 300 ms of silence an unfinished frame is closed, so that a cut-off
            // one is recorded too instead of swallowing the start of the next.
            FReader.Flush(results);
        }
        for (BoardFrameResult& result : results) {
            std::string answer;
            {
                // The rule runs under the lock, so it must not call this object's locking methods.
                // The lock is released before the answer is written, so a waiting test can see a
                // frame before its reply has gone out.
                std::lock_guard lock(FLock);
                if (result.Valid && FRule)
                    answer = FRule(result.Frame);
                FResults.push_back(result);
            }
            FChanged.notify_all();
            if (!answer.empty() && write(FPty.Master(), answer.data(), answer.size()) < 0)
                break;
        }
    }
}

std::vector<uint8_t> PatternPicture(uint8_t seed) {
    std::vector<uint8_t> picture(768);
    // i * 37 alone would repeat after 256 bytes; i >> 5 has grown by 8 by then, so the picture's
    // three stretches of 256 bytes differ. With seed 1, byte 32 is 1184 + 101 + 1 = 1286, stored
    // as 6.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 37 + seed * 101 + (i >> 5));
    return picture;
}
