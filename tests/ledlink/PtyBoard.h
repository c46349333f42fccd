#pragma once
// A board at the far end of a real pseudo-terminal, for the link's tests:
// it reads the host's frames through the board-side frame reader, records
// every one, and answers through a replaceable reply rule (by default as the
// board does: the acknowledgement of the code, status 0 to the poll).

#include "BoardFrameReader.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ledboard;

// A pseudo-terminal pair; the slave side is raw and stays open.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    int Master() const { return FMaster; }
    const std::string& SlavePath() const { return FSlavePath; }

private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FSlavePath;
};

class ScriptedBoard {
public:
    using ReplyRule = std::function<std::string(const BoardFrame& frame)>;

    explicit ScriptedBoard(uint8_t address = 29);
    ~ScriptedBoard();

    const std::string& SlavePath() const { return FPty.SlavePath(); }
    // Replaces the reply rule (an empty answer means silence).
    void SetReplyRule(ReplyRule rule);
    static std::string BoardReply(const BoardFrame& frame);

    std::vector<BoardFrameResult> Results() const;
    // The valid frames' raw bytes, in order.
    std::vector<std::string> Frames() const;
    std::size_t FrameCount() const;
    bool WaitForFrames(std::size_t count, int timeoutMs = 10000) const;
    void Clear();

private:
    void Run();
    PtyPair FPty;
    BoardFrameReader FReader;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    ReplyRule FRule;
    std::vector<BoardFrameResult> FResults;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// A 768-byte board picture with a recognisable pattern.
std::vector<uint8_t> PatternPicture(uint8_t seed);
