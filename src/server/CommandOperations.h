#pragma once
// The six operations that command lines and the tool window's buttons carry
// out, and their implementation on the board window's content model.

#include <cstdint>
#include <string>

namespace ledboard {

class BoardContent;

// What the tool window asks of the board (the dispatcher and the buttons
// call through this, so tests can watch the calls).
class CommandOperations {
public:
    virtual ~CommandOperations() = default;
    virtual void ShowJob(int32_t busNo, const std::string& job1, const std::string& job2,
                         int32_t action, bool refreshAll) = 0;
    virtual void ShowQueueList(const std::string& text, bool refreshAll) = 0;
    virtual void ShowReadyList(const std::string& commaText, bool inverse, bool refreshAll) = 0;
    virtual void ClearTable() = 0;
    virtual void StartDisplayIdle() = 0;
    virtual void SetDisplayTime() = 0;
};

// The three requests the board window accepts, and its content model.
class BoardRequests {
public:
    virtual ~BoardRequests() = default;
    virtual BoardContent* Content() = 0;
    // Synchronous: returns after the board window has drawn and queued.
    virtual void UpdateDisplayBitmap(int32_t mask) = 0;
    // Posted: return at once.
    virtual void StartDisplayIdle() = 0;
    virtual void SetDisplayTime() = 0;
};

// Job actions of ShowJob.
enum : int32_t { jaNone = 0, jaMoveToReadyList = 1, jaEraseFromReadyList = 2 };

// The operations on the content model: lock, set, unlock, one redraw.
class BoardCommands : public CommandOperations {
public:
    explicit BoardCommands(BoardRequests& board) : FBoard(board) {}

    void ShowJob(int32_t busNo, const std::string& job1, const std::string& job2, int32_t action,
                 bool refreshAll) override;
    void ShowQueueList(const std::string& text, bool refreshAll) override;
    void ShowReadyList(const std::string& commaText, bool inverse, bool refreshAll) override;
    void ClearTable() override;
    void StartDisplayIdle() override;
    void SetDisplayTime() override;

private:
    void RequestRedraw(bool refreshAll);

    BoardRequests& FBoard;
};

} // namespace ledboard
