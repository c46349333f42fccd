#pragma once
// The component that talks to the LED board over a serial port: one
// operation per board command, each building its frame, writing it, pausing
// and waiting a fixed time for the board's acknowledgement.
//
// Threads: the port and this object live on the main thread, where replies
// are received and judged (they set atomic flags). A command may be issued on
// the main thread (its wait keeps events flowing) or on the display control
// thread (the write is handed to the main thread, the wait sleeps on the
// calling thread). One command at a time; a second one while a command runs
// raises BoardError.
//
// Each frame is sent whole: the write waits until the UART has sent the last
// byte (on the calling thread, so the main thread stays free during a long
// frame from the display thread), and only then do the post-write pause and
// the reply wait begin. Nothing still on its way out is ever purged. A line
// that has not sent the frame by its deadline (its bytes at the line's rate
// plus a margin) is wedged: OnWedged hears why and the command fails with
// PortUnavailable.

#include "BoardProtocol.h"
#include "ReplyReceiver.h"
#include "Utils.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QSerialPort;

namespace ledboard {

// The raw status field of the last status reply.
class DeviceStatus {
public:
    virtual ~DeviceStatus() = default;
    const std::string& Text() const { return FText; }
    virtual void SetStatusText(const std::string& value);
    bool IsValid() const { return FText.size() > 3; }
    // Text read as hex when valid, else 0; throws ConvertError for text that
    // is not hexadecimal.
    uint16_t Value() const;

private:
    std::string FText;
};

class BoardLinkStatus : public DeviceStatus {};

// The port is closed or failed under a command: the link is lost for now,
// which is no fault of the caller.
class PortUnavailable : public BoardError {
public:
    using BoardError::BoardError;
};

// "com2" -> "COM2"; any other name (a device path) exactly as written.
QString NormalizeBoardPortName(const QString& name);
// What the serial library opens: "COMn" is /dev/ttyS(n-1) on Linux.
QString BoardPortSystemName(const QString& name);
// Opens `port` for the board: 9600 baud 8N1, no flow control, DTR on.
// A device that cannot take DTR (a pseudo-terminal) still counts as open.
// Throws BoardError with the port's error text when it cannot be opened.
void OpenBoardPort(QSerialPort& port, const QString& name);

// What went over the line since the start, for the status page and the
// metrics. Written on the commanding thread, read on any.
struct LinkCounters {
    std::atomic<uint64_t> BitmapFrames{0}; // code 81
    std::atomic<uint64_t> TextFrames{0};   // the text frames the board lays out itself
    std::atomic<uint64_t> OtherFrames{0};  // time, status, parameters
    std::atomic<uint64_t> BytesWritten{0};
    std::atomic<uint64_t> Unanswered{0}; // all told, not only in a row
    std::atomic<int64_t> LastAckMs{-1};  // wall clock, ms since the epoch
};

class BoardLink : public QObject {
    Q_OBJECT
public:
    using NotifyEvent = std::function<void(BoardLink* sender)>;
    // System sounds: information (before-close while connected) and the simple beep.
    enum BeepKind : uint32_t { BeepInformation = 0x40, BeepSimple = 0xFFFFFFFF };

    explicit BoardLink(QObject* owner = nullptr);
    ~BoardLink() override;

    NotifyEvent AfterConnect;
    NotifyEvent AfterDisconnect;
    // How a sound is made; the board window sets it (no sound without it).
    std::function<void(BeepKind)> OnBeep;
    // The time sent by SetBoardTime (the local clock unless set).
    std::function<QDateTime()> Clock;

    QSerialPort* CommPort() const { return FCommPort; }
    void SetCommPort(QSerialPort* value);
    void SetAddress(uint8_t value) { FAddressByte = static_cast<uint8_t>(value * 4); }
    uint8_t AddressByte() const { return FAddressByte; }
    bool Connected() const { return FConnected; }
    const BoardLinkStatus& Status() const { return FStatus; }
    uint8_t BoardParameter() const { return FBoardParameter; }
    int RateIndex() const { return FRateIndex; }
    // The frame built last, guard bytes included.
    std::string LastFrame() const;
    bool Acknowledged() const { return FAcknowledged.load(std::memory_order_acquire); }

    // The port's line speed; writing it asks the board to change first.
    int32_t BaudRate() const;
    void SetBaudRate(int32_t value);

    // Board commands: true when the board acknowledged in time.
    bool SetBoardTime();
    bool ShowBoardTime();
    bool SendTitledInfo(const TitledInfo& info);
    bool SendFormatText(const FormatTextInfo& info);
    // `data` must hold ((Width + 7) / 8) * Height bytes; throws BoardError otherwise.
    bool SendBitmap(const DotRect& rect, const uint8_t* data, std::size_t size);
    bool SendBitmap(const DotRect& rect, const std::vector<uint8_t>& data) {
        return SendBitmap(rect, data.data(), data.size());
    }
    // Sends only when the value differs from the last one requested.
    void SetBoardParameter(uint8_t value);
    // Sends the value whatever was sent before (a board that was away).
    void SendBoardParameter(uint8_t value);
    // The status poll: the board's status value, 0 without a valid reply.
    virtual uint16_t QueryStatus();
    bool CheckConnection();
    // Blanks the board with two empty texts; up to three attempts.
    bool ClearBoard();

    // Frames unanswered in a row after which the board counts as silent.
    static constexpr int SilentAfter = 3;
    // True from the first answer on; false again once SilentAfter frames in
    // a row went unanswered, true at the next answer.
    bool Answering() const { return FAnswerState.load() == AnswerState::Answering; }
    bool Silent() const { return FAnswerState.load() == AnswerState::Silent; }
    // Called on the commanding thread when the board starts answering or
    // falls silent.
    std::function<void(bool answering)> OnAnsweringChanged;

    // Margin on top of a frame's line time before the line counts as wedged.
    static constexpr int SendMarginMs = 2000;
    // How long sending `frameBytes` may take at `baudRate` (10 bits a byte).
    static int SendDeadlineMs(std::size_t frameBytes, int baudRate);
    // Called on the commanding thread when a frame missed its send deadline,
    // with the reason; the port should be given up and opened again.
    std::function<void(const std::string& reason)> OnWedged;
    // A frame has been on its way longer than its deadline allows (its
    // thread is stuck): no progress. Any thread.
    bool FrameOverdue() const;
    // Commands issued off the port's thread fail from now on, and the one
    // under way stops waiting once its line time is over (the display
    // thread is ending). Any thread.
    void InterruptWaits();

    const LinkCounters& Counters() const { return FCounters; }

    // Builds the frame of `kind` from the values registered for it.
    virtual void BuildFrame(BoardFrameKind kind);

    // Pause after each write, by rate index (milliseconds).
    static int PostWritePause(int rateIndex);
    // Longest wait for a reply of `replyTimeout` ms: ten-millisecond steps, at least five.
    static int ReplyWaitLimit(int replyTimeout);
    // Replaces the pause table (benchmarks); -1 restores it.
    void SetPostWritePauseOverride(int milliseconds) { FPauseOverride = milliseconds; }
    // Pause before each attempt of ClearBoard.
    int ClearBoardPause = 200;

private:
    void HandleReadyRead();
    void HandleBytesWritten();
    void HandlePortBeforeClose();
    void HandlePortError(int error);
    void HandleAckReply(const std::string& packet);
    void HandleStatusReply(const std::string& packet);
    void SetConnected(bool value);
    bool RunCommand(BoardFrameKind kind, const char* code, int replyTimeout);
    bool Transmit(const std::string& frame);
    bool WaitForAck(int replyTimeout);
    // Until Qt's buffer is written and the UART has sent it; false with the
    // reason when the port fails or closes meanwhile, or the frame misses
    // its deadline (`wedged`).
    bool WaitUntilSent(std::size_t frameBytes, std::string& error, bool& wedged);
    bool Interrupted() const { return FInterrupted.load() && !OnPortThread(); }
    void NoteAnswer(bool answered);
    void CountFrame(BoardFrameKind kind, std::size_t bytes);
    void WriteFrame(const std::string& frame); // on the port's thread
    void Beep(BeepKind kind);
    bool OnPortThread() const;

    BoardLinkStatus FStatus;
    QSerialPort* FCommPort = nullptr;
    std::vector<QMetaObject::Connection> FPortConnections;
    ReplyReceiver FReplyReceiver;
    uint8_t FAddressByte = 0;
    bool FConnected = false;
    std::atomic<bool> FAcknowledged{false};
    std::atomic<bool> FStatusReceived{false};
    uint8_t FBoardParameter = 0;
    int FReplyTimeout = 0;
    bool FWaitForReply = false;
    int FRateIndex = 3;
    int FPauseOverride = -1;
    std::atomic<bool> FBusy{false};
    enum class AnswerState { Unknown, Answering, Silent };
    std::atomic<AnswerState> FAnswerState{AnswerState::Unknown};
    std::atomic<int> FUnansweredRun{0};
    LinkCounters FCounters;
    // Set on the port's thread: bytes of the last frame still in Qt's buffer,
    // and the descriptor to drain (-1 once the port closes).
    std::atomic<qint64> FUnwritten{0};
    std::atomic<int> FPortHandle{-1};
    std::atomic<int> FLineBaud{9600};
    std::atomic<bool> FInterrupted{false};
    std::atomic<int64_t> FFrameDueMs{0}; // steady ms; 0 while no frame is on its way

    // Values registered for the frame being built, and its result.
    TitledInfo FTitledInfo;
    FormatTextInfo FFormatText;
    DotRect FRect;
    std::vector<uint8_t> FBitmapBuffer;
    mutable std::mutex FFrameLock; // guards FLastFrame and FExpectedCode
    std::string FLastFrame;
    std::string FExpectedCode;

    // Wakes a wait on another thread when a reply has been accepted.
    std::mutex FReplyLock;
    std::condition_variable FReplyArrived;
};

} // namespace ledboard
