/*
 * Sends commands to an LED board over a serial port and waits for its answers, one command at a
 * time. A command takes the busy guard, stores its values, sets the reply receiver to the expected
 * answer, builds the frame and passes it to Transmit, which writes it on the port's thread, waits
 * until the line has sent it, pauses and then waits for the acknowledgement. Replies arrive
 * through the port's signals and wake the waiting thread through a condition variable. FFrameLock
 * covers the frame, expected code and status text, FReplyLock the wake-ups; the two are not nested
 * here. The port belongs to the caller.
 */
#include "BoardLink.h"

#include "Delay.h"
#include "SerialLine.h"
#include "Utils.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <sys/ioctl.h>
#include <thread>

namespace ledboard {

namespace {

// Milliseconds of pause after a frame, indexed by the baud rate index.
constexpr int PostWritePauses[8] = {20, 20, 20, 20, 15, 12, 8, 8};
constexpr std::size_t ReplySize = 10;

// Reply waits of the commands, milliseconds.
constexpr int StatusWait = 100;
constexpr int SetTimeWait = 150;
constexpr int TitledInfoWait = 150;
constexpr int ShowTimeWait = 100;
constexpr int BaudRateWait = 100;
constexpr int BoardParameterWait = 100;
constexpr int FormatTextWait = 150;
// The waits above and this one pass through ReplyWaitLimit, so the longest wait for a bitmap reply
// is 990 ms.
constexpr int BitmapWait = 1000;

// Bytes the line still holds for the device.
int QueuedOnLine(int fd) {
    // A closed port or a device that cannot report its queue counts as empty, so nobody waits for
    // a number that will not come.
    int queued = 0;
    return fd >= 0 && ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

// Marks the component busy for one command; a second command meanwhile is a
// fault of the caller (the link values serve one command at a time).
class CommandGuard {
public:
    // The exchange tests and sets in one step, so of two threads only one gets through. When it
    // throws, the destructor does not run, and the flag stays set for the command that owns it.
    explicit CommandGuard(std::atomic<bool>& busy) : FBusy(busy) {
        if (FBusy.exchange(true))
            throw BoardError("The LED board link is busy with another command");
    }
    ~CommandGuard() { FBusy.store(false); }
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;

private:
    std::atomic<bool>& FBusy;
};

void SleepFor(int milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// ---- status -------------------------------------------------------------

void DeviceStatus::SetStatusText(const std::string& value) {
    if (value != FText)
        FText = value;
}

// Reads up to four hexadecimal digits: "001F" gives 31. Without a valid status the result is 0, so
// a 0 alone does not prove that the board answered.
uint16_t DeviceStatus::Value() const {
    if (!IsValid())
        return 0;
    const bool hex = FText.size() <= 4 && std::all_of(FText.begin(), FText.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
    if (!hex)
        throw ConvertError("'" + FText + "' is not a valid integer value");
    return static_cast<uint16_t>(std::stoul(FText, nullptr, 16));
}

// ---- port names -----------------------------------------------------------

QString NormalizeBoardPortName(const QString& name) {
    // Only names of the COM form are changed to upper case. Others stay as they are, because
    // device paths on Linux are case-sensitive.
    static const QRegularExpression comName("^com[0-9]+$",
                                            QRegularExpression::CaseInsensitiveOption);
    return comName.match(name).hasMatch() ? name.toUpper() : name;
}

// COM numbers count from 1 and ttyS devices from 0, so COM2 becomes /dev/ttyS1. COM0, or a number
// too large for an int, fails the check below and is passed on unchanged, as is a path.
QString BoardPortSystemName(const QString& name) {
    const QString normalized = NormalizeBoardPortName(name);
#ifndef Q_OS_WIN
    static const QRegularExpression comName("^COM([0-9]+)$");
    const QRegularExpressionMatch match = comName.match(normalized);
    if (match.hasMatch()) {
        const int number = match.captured(1).toInt();
        if (number >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    }
#endif
    return normalized;
}

// Opens at 9600 baud, 8 data bits, no parity, one stop bit, after closing the port if it was open.
// DTR and the RS-485 setup come after open() because both need an open device.
void OpenBoardPort(QSerialPort& port, const QString& name) {
    if (port.isOpen())
        port.close();
    port.setPortName(BoardPortSystemName(name));
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite))
        throw BoardError("Cannot open serial port " + name.toStdString() + ": " +
                         port.errorString().toStdString());
    // A pseudo-terminal has no modem lines: DTR failing there is no fault.
    if (!port.setDataTerminalReady(true))
        port.clearError();
    EnableRs485DirectionControl(static_cast<int>(port.handle()));
}

// ---- component ------------------------------------------------------------

BoardLink::BoardLink(QObject* owner)
    : QObject(owner), FReplyReceiver(std::string(1, STX), std::string(1, ETX)) {}

// Detaches first, while the members are still whole, because SetCommPort may raise AfterDisconnect
// and drops the signal connections. The port itself is neither closed nor deleted.
BoardLink::~BoardLink() {
    SetCommPort(nullptr);
    FBitmapBuffer.clear();
}

// The order matters: AfterDisconnect is raised while the old port is still set, then its signals
// are cut, and only then do the pointer and the published values change. Setting the same port
// again does nothing.
void BoardLink::SetCommPort(QSerialPort* value) {
    if (value == FCommPort)
        return;
    SetConnected(false);
    for (const QMetaObject::Connection& connection : FPortConnections)
        disconnect(connection);
    FPortConnections.clear();
    FReplyReceiver.Clear();
    FCommPort = value;
    // -1 tells the waits that there is no open device; the next WriteFrame publishes the real
    // handle.
    FPortHandle.store(-1);
    FUnwritten.store(0);
    if (FCommPort == nullptr)
        return;
    FPortConnections.push_back(
        connect(FCommPort, &QSerialPort::readyRead, this, &BoardLink::HandleReadyRead));
    FPortConnections.push_back(
        connect(FCommPort, &QIODevice::bytesWritten, this, &BoardLink::HandleBytesWritten));
    FPortConnections.push_back(
        connect(FCommPort, &QIODevice::aboutToClose, this, &BoardLink::HandlePortBeforeClose));
    FPortConnections.push_back(
        connect(FCommPort, &QSerialPort::errorOccurred, this,
                [this](QSerialPort::SerialPortError error) { HandlePortError(error); }));
    // The port may be deleted before this object. Only the pointer and the connection list are
    // dropped here, since nothing may be called on the port any more.
    FPortConnections.push_back(connect(FCommPort, &QObject::destroyed, this, [this] {
        FCommPort = nullptr;
        FPortConnections.clear();
    }));
}

// Returns a copy, so the caller can use the frame without holding the lock.
std::string BoardLink::LastFrame() const {
    std::lock_guard lock(FFrameLock);
    return FLastFrame;
}

// An index outside 0..7 gets the pause of entry 3, 20 ms.
int BoardLink::PostWritePause(int rateIndex) {
    return rateIndex >= 0 && rateIndex < 8 ? PostWritePauses[rateIndex] : PostWritePauses[3];
}

// Rounds up to steps of 10 ms, takes at least five, and leaves one step out: 100 gives 10 steps
// and 90 ms, 25 gives 5 steps and 45 ms.
int BoardLink::ReplyWaitLimit(int replyTimeout) {
    const int steps = std::max((replyTimeout + 9) / 10, 5);
    return 10 * (steps - 1) + replyTimeout % 10;
}

// No port counts as the port's thread, so Transmit calls WriteFrame directly, which then reports
// the missing port instead of invoking a call on a null object.
bool BoardLink::OnPortThread() const {
    return FCommPort == nullptr || QThread::currentThread() == FCommPort->thread();
}

void BoardLink::Beep(BeepKind kind) {
    if (OnBeep)
        OnBeep(kind);
}

// ---- frames -----------------------------------------------------------------

void BoardLink::BuildFrame(BoardFrameKind kind) {
    std::string command;
    switch (kind) {
    case fkStatus: {
        std::lock_guard lock(FFrameLock);
        FLastFrame = StatusPollFrame(FAddressByte);
        // A status poll carries no command code. With the expected code empty, HandleAckReply
        // accepts nothing.
        FExpectedCode.clear();
        return;
    }
    case fkSetTime:
        command = SetTimeCommand(Clock ? Clock() : QDateTime::currentDateTime());
        break;
    case fkTitledInfo:
        command = TitledInfoCommand(FTitledInfo);
        break;
    case fkShowTime:
        command = ShowTimeCommand();
        break;
    case fkBaudRate:
        command = BaudRateCommand(FRateIndex);
        break;
    case fkBoardParameter:
        command = BoardParameterCommand(FBoardParameter);
        break;
    case fkFormatText:
        command = FormatTextCommand(FFormatText);
        break;
    case fkBitmap:
        command = BitmapCommand(FRect, FBitmapBuffer.data());
        break;
    default:
        throw BoardError("Unknown board frame kind " + std::to_string(kind));
    }
    std::lock_guard lock(FFrameLock);
    FLastFrame = CommandFrame(FAddressByte, command);
    // The first two characters of the command are its code; HandleAckReply compares the reply with
    // them, so an answer to another command is not taken for this one.
    FExpectedCode = command.substr(0, 2);
}

// ---- sending ------------------------------------------------------------------

bool BoardLink::RunCommand(BoardFrameKind kind, const char* code, int replyTimeout) {
    // The receiver is set up before anything is sent, so even a very quick reply finds its
    // handler.
    FReplyReceiver.Configure(std::string(1, STX) + "0302" + code, ReplySize,
                             [this](const std::string& packet) { HandleAckReply(packet); });
    BuildFrame(kind);
    FReplyTimeout = replyTimeout;
    const bool savedWaitForReply = FWaitForReply;
    FWaitForReply = true;
    try {
        const std::string frame = LastFrame();
        const bool result = Transmit(frame);
        FWaitForReply = savedWaitForReply;
        // Counted only when Transmit returns. A frame that could not be sent throws and counts
        // neither as sent nor as unanswered.
        CountFrame(kind, frame.size());
        NoteAnswer(result);
        return result;
    } catch (...) {
        FWaitForReply = savedWaitForReply;
        throw;
    }
}

// Must run on the port's thread. Everything the waiting thread needs to know later is copied into
// atomics at the end, so that it does not touch the port itself.
void BoardLink::WriteFrame(const std::string& frame) {
    if (FCommPort == nullptr)
        throw BoardError("No serial port is set for the LED board");
    if (!FCommPort->isOpen())
        throw PortUnavailable("Serial port " + FCommPort->portName().toStdString() +
                              " of the LED board is not open");
    // Only the input: the output may still carry the end of the last frame.
    FCommPort->clear(QSerialPort::Input);
    // What the port held before this frame is no answer to it.
    FReplyReceiver.Clear();
    // Cleared after the purge: an acknowledgement that came in before this point belongs to an
    // earlier frame.
    FAcknowledged.store(false, std::memory_order_release);
    const qint64 written = FCommPort->write(frame.data(), static_cast<qint64>(frame.size()));
    // A failed write returns -1, which this comparison also catches.
    if (written != static_cast<qint64>(frame.size()))
        throw PortUnavailable("Writing to serial port " + FCommPort->portName().toStdString() +
                              " failed: " + FCommPort->errorString().toStdString());
    // Hands what fits to the device now; the rest follows as it takes more.
    FCommPort->flush();
    FLineBaud.store(FCommPort->baudRate());
    FPortHandle.store(static_cast<int>(FCommPort->handle()));
    FUnwritten.store(FCommPort->bytesToWrite());
}

void BoardLink::HandleBytesWritten() {
    if (FCommPort == nullptr)
        return;
    {
        // Stored under the lock the waiter holds while it checks, so the change cannot fall
        // between its check and its sleep and go unnoticed.
        std::lock_guard lock(FReplyLock);
        FUnwritten.store(FCommPort->bytesToWrite());
    }
    FReplyArrived.notify_all();
}

// A byte takes 10 bits on the line with start and stop bit: 960 bytes at 9600 baud take 1000 ms,
// plus the margin. The result is capped at 10 minutes, and a baud rate of 0 is treated as 1 to
// avoid dividing by zero.
int BoardLink::SendDeadlineMs(std::size_t frameBytes, int baudRate) {
    const auto lineMs = static_cast<int64_t>(frameBytes) * 10 * 1000 / std::max(baudRate, 1);
    return static_cast<int>(std::min<int64_t>(lineMs + SendMarginMs, 600000));
}

// A due time of 0 means that no frame is under way. Reads only an atomic, so another thread can
// ask while the commanding one is stuck.
bool BoardLink::FrameOverdue() const {
    const int64_t due = FFrameDueMs.load();
    return due != 0 && SteadyMs() > due;
}

void BoardLink::InterruptWaits() {
    {
        std::lock_guard lock(FReplyLock);
        FInterrupted.store(true);
    }
    FReplyArrived.notify_all();
}

// Waits in two stages: first until the port object has passed its bytes to the device, then until
// the device has put them on the line. Both share one time limit. `wedged` becomes true only when
// time runs out, not when the port closes, the drain fails or the program stops, so the caller can
// tell a stuck line from an ordinary end.
bool BoardLink::WaitUntilSent(std::size_t frameBytes, std::string& error, bool& wedged) {
    wedged = false;
    const int baud = FLineBaud.load();
    const int limit = SendDeadlineMs(frameBytes, baud);
    const int64_t start = SteadyMs();
    // Once the program is stopping, a frame gets its line time and a little
    // more: a working line finishes it, a wedged one is given up.
    const int64_t lineMs = limit - SendMarginMs + 250;
    auto givenUp = [&] { return Interrupted() && SteadyMs() - start > lineMs; };
    // A closed port also ends this wait, as its bytes will not go out any more; the drain below
    // then reports the closure.
    auto written = [this] { return FUnwritten.load() == 0 || FPortHandle.load() < 0; };
    if (OnPortThread()) {
        // Events flow while the bytes go out; the drain below is then short.
        DelayUntil(static_cast<uint32_t>(limit),
                   [&] { return written() && QueuedOnLine(FPortHandle.load()) == 0; });
    } else {
        std::unique_lock lock(FReplyLock);
        // Sleeps in slices of at most 50 ms, because the time limit and the stop condition can
        // become true without a notification.
        while (!written() && !givenUp() && SteadyMs() - start < limit)
            FReplyArrived.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (givenUp()) {
        error = "the program is stopping";
        return false;
    }
    const int64_t elapsed = SteadyMs() - start;
    if (!written()) {
        wedged = true;
        error = std::to_string(FUnwritten.load()) + " bytes not taken by the device within " +
                std::to_string(elapsed) + " ms";
        return false;
    }
    // Called here, the drain holds only the commanding thread: the main
    // thread serves TCP and the preview meanwhile.
    int unsent = 0;
    // Gets only the time the first stage left over, and never a negative limit.
    const DrainResult drained = DrainOutputWithin(
        FPortHandle.load(), static_cast<int>(std::max<int64_t>(limit - elapsed, 0)),
        [&] { return FPortHandle.load() < 0 || givenUp(); }, &error, &unsent);
    switch (drained) {
    case DrainResult::Sent:
        return true;
    case DrainResult::Failed:
        return false;
    case DrainResult::Stopped:
        error = FPortHandle.load() < 0 ? "the port is closed" : "the program is stopping";
        return false;
    case DrainResult::TimedOut:
        break;
    }
    wedged = true;
    error = std::to_string(unsent) + " of " + std::to_string(frameBytes) +
            " bytes still unsent after " + std::to_string(SteadyMs() - start) + " ms";
    return false;
}

// Titled and formatted texts share one counter; time, baud rate, parameter and status frames count
// as other.
void BoardLink::CountFrame(BoardFrameKind kind, std::size_t bytes) {
    FCounters.BytesWritten.fetch_add(bytes);
    if (kind == fkBitmap)
        FCounters.BitmapFrames.fetch_add(1);
    else if (kind == fkTitledInfo || kind == fkFormatText)
        FCounters.TextFrames.fetch_add(1);
    else
        FCounters.OtherFrames.fetch_add(1);
}

// Keeps the statistics and raises OnAnsweringChanged when the board falls silent or answers again.
// One answer is enough to count as answering, while silence takes SilentAfter misses in a row.
// RunCommand calls this with the busy guard still held, so a handler that sends a command from
// there gets the busy error.
void BoardLink::NoteAnswer(bool answered) {
    if (answered)
        FCounters.LastAckMs.store(QDateTime::currentMSecsSinceEpoch());
    else
        FCounters.Unanswered.fetch_add(1);
    if (answered) {
        FUnansweredRun.store(0);
        if (FAnswerState.exchange(AnswerState::Answering) != AnswerState::Answering &&
            OnAnsweringChanged)
            OnAnsweringChanged(true);
        return;
    }
    // Equality rather than "at least": only the miss that completes the run goes on, later ones
    // return here.
    if (FUnansweredRun.fetch_add(1) + 1 != SilentAfter)
        return;
    if (FAnswerState.exchange(AnswerState::Silent) != AnswerState::Silent && OnAnsweringChanged)
        OnAnsweringChanged(false);
}

// Returns whether the board acknowledged, or true at once when no reply is wanted. A frame that
// does not get out throws instead, so false means that it was sent but not answered.
bool BoardLink::Transmit(const std::string& frame) {
    if (Interrupted())
        throw PortUnavailable("The serial port of the LED board is no longer waited for");
    FAcknowledged.store(false, std::memory_order_release);
    // The whole command, reply wait included, with room to spare: past it
    // the commanding thread is stuck.
    FFrameDueMs.store(SteadyMs() + SendDeadlineMs(frame.size(), FLineBaud.load()) +
                      PostWritePause(FRateIndex) + ReplyWaitLimit(FReplyTimeout) + SendMarginMs);
    // Clears the due time on every way out, exceptions included; otherwise FrameOverdue would
    // later report a command that has long ended.
    struct DueReset {
        std::atomic<int64_t>& Due;
        ~DueReset() { Due.store(0); }
    } dueReset{FFrameDueMs};
    if (OnPortThread()) {
        WriteFrame(frame);
    } else {
        // The port is used only on its own thread: hand the bytes over and
        // wait until they are written (an error there is raised here).
        std::exception_ptr error;
        // The blocking call keeps `frame` and `error` alive while the lambda uses them. The
        // exception is carried across by hand, because it must not escape into the event loop of
        // the port's thread.
        const bool invoked = QMetaObject::invokeMethod(
            FCommPort,
            [&] {
                try {
                    WriteFrame(frame);
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (!invoked)
            throw BoardError("The serial port of the LED board cannot be reached");
        if (error)
            std::rethrow_exception(error);
    }
    std::string failure;
    bool wedged = false;
    // OnWedged is told only about a line that stopped taking bytes; the exception follows in
    // either case.
    if (!WaitUntilSent(frame.size(), failure, wedged)) {
        if (wedged && OnWedged)
            OnWedged("the line is wedged, " + failure);
        throw PortUnavailable("The serial port of the LED board did not send the frame: " +
                              failure);
    }
    // An override of 0 means no pause at all; only a negative one selects the pause for the baud
    // rate.
    SleepFor(FPauseOverride >= 0 ? FPauseOverride : PostWritePause(FRateIndex));
    if (!FWaitForReply)
        return true;
    return WaitForAck(FReplyTimeout);
}

bool BoardLink::WaitForAck(int replyTimeout) {
    // A reply that arrived during the post-write pause answers this frame
    // (input was purged just before the write), so it is kept; the wait ends
    // as soon as the reply is in, at the latest after the stepped limit.
    const int limit = ReplyWaitLimit(replyTimeout);
    auto acknowledged = [this] { return FAcknowledged.load(std::memory_order_acquire); };
    // The reply is delivered by the event loop of this same thread, so blocking on the condition
    // variable here would keep it from arriving.
    if (OnPortThread())
        return DelayUntil(static_cast<uint32_t>(limit), acknowledged);
    std::unique_lock lock(FReplyLock);
    // The predicate is checked before sleeping, so a reply that is already in ends the wait at
    // once.
    FReplyArrived.wait_for(lock, std::chrono::milliseconds(limit), acknowledged);
    return acknowledged();
}

// ---- replies (port thread) ------------------------------------------------------

void BoardLink::HandleReadyRead() {
    if (FCommPort == nullptr)
        return;
    const QByteArray data = FCommPort->readAll();
    FReplyReceiver.Feed(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
}

// Runs for packets that match the prefix set in RunCommand. One that does not acknowledge the
// expected code is dropped, and the wait goes on until its limit.
void BoardLink::HandleAckReply(const std::string& packet) {
    std::string expected;
    {
        std::lock_guard lock(FFrameLock);
        expected = FExpectedCode;
    }
    if (expected.empty() || !IsAcknowledgementOf(packet, expected))
        return;
    {
        std::lock_guard lock(FReplyLock);
        FAcknowledged.store(true, std::memory_order_release);
    }
    FReplyArrived.notify_all();
}

void BoardLink::HandleStatusReply(const std::string& packet) {
    // An invalid reply clears the status but acknowledges nothing, so a good one may still arrive
    // within the wait.
    if (!IsValidReply(packet)) {
        std::lock_guard lock(FFrameLock);
        FStatus.SetStatusText(std::string());
        return;
    }
    {
        std::lock_guard lock(FFrameLock);
        // The status is the four characters from position 3 on. It is stored before the flag is
        // set, so the woken thread finds it in place.
        FStatus.SetStatusText(packet.substr(3, 4));
    }
    {
        std::lock_guard lock(FReplyLock);
        FAcknowledged.store(true, std::memory_order_release);
        FStatusReceived.store(true, std::memory_order_release);
    }
    FReplyArrived.notify_all();
}

// The handle is withdrawn first, which ends a wait for the line in WaitUntilSent. The beep and
// AfterDisconnect follow only if the board counted as connected.
void BoardLink::HandlePortBeforeClose() {
    {
        std::lock_guard lock(FReplyLock);
        FPortHandle.store(-1);
    }
    FReplyArrived.notify_all();
    if (!FConnected)
        return;
    Beep(BeepInformation);
    SetConnected(false);
}

void BoardLink::HandlePortError(int error) {
    // The serial library has no transmit-buffer-full error; a failed write is its nearest kin.
    if (error == QSerialPort::WriteError)
        Beep(BeepSimple);
}

// The events fire only on a change, after the new state is stored, so a handler already sees it.
void BoardLink::SetConnected(bool value) {
    if (value == FConnected)
        return;
    FConnected = value;
    const NotifyEvent& event = value ? AfterConnect : AfterDisconnect;
    if (event)
        event(this);
}

// ---- commands -----------------------------------------------------------------------

bool BoardLink::SetBoardTime() {
    CommandGuard guard(FBusy);
    return RunCommand(fkSetTime, BoardCode::SetTime, SetTimeWait);
}

bool BoardLink::ShowBoardTime() {
    CommandGuard guard(FBusy);
    return RunCommand(fkShowTime, BoardCode::ShowTime, ShowTimeWait);
}

bool BoardLink::SendTitledInfo(const TitledInfo& info) {
    CommandGuard guard(FBusy);
    FTitledInfo = info;
    return RunCommand(fkTitledInfo, BoardCode::TitledInfo, TitledInfoWait);
}

bool BoardLink::SendFormatText(const FormatTextInfo& info) {
    CommandGuard guard(FBusy);
    FFormatText = info;
    return RunCommand(fkFormatText, BoardCode::FormatText, FormatTextWait);
}

bool BoardLink::SendBitmap(const DotRect& rect, const uint8_t* data, std::size_t size) {
    // Rows are padded to whole bytes: 100 x 16 dots need 13 * 16 = 208 bytes. Bytes beyond that
    // are ignored.
    const std::size_t needed = static_cast<std::size_t>((rect.Width + 7) / 8) * rect.Height;
    if (size < needed)
        throw BoardError("Bitmap of " + std::to_string(size) + " bytes is too short for a " +
                         std::to_string(rect.Width) + " x " + std::to_string(rect.Height) +
                         " rectangle");
    CommandGuard guard(FBusy);
    // Copied only once the guard is held, so a refused call cannot overwrite the picture of the
    // running command.
    FBitmapBuffer.assign(data, data + needed);
    FRect = rect;
    return RunCommand(fkBitmap, BoardCode::Bitmap, BitmapWait);
}

// Does nothing for the value already stored; SendBoardParameter sends it regardless.
void BoardLink::SetBoardParameter(uint8_t value) {
    if (value == FBoardParameter)
        return;
    CommandGuard guard(FBusy);
    // Kept whether or not the board answers: the same value is not sent again.
    FBoardParameter = value;
    RunCommand(fkBoardParameter, BoardCode::BoardParameter, BoardParameterWait);
}

void BoardLink::SendBoardParameter(uint8_t value) {
    CommandGuard guard(FBusy);
    FBoardParameter = value;
    RunCommand(fkBoardParameter, BoardCode::BoardParameter, BoardParameterWait);
}

int32_t BoardLink::BaudRate() const {
    if (FCommPort == nullptr)
        throw BoardError("No serial port is set for the LED board");
    return FCommPort->baudRate();
}

// The board is told first, and the port changes its speed only after the acknowledgement, which
// still arrives at the old one. A rate without an index, or the current rate, sends nothing.
void BoardLink::SetBaudRate(int32_t value) {
    const std::optional<int> index = RateIndexOfBaudRate(value);
    if (!index || value == BaudRate())
        return;
    bool acknowledged = false;
    {
        CommandGuard guard(FBusy);
        // The frame and its pause use the new index; it still goes out at the old speed.
        FRateIndex = *index;
        acknowledged = RunCommand(fkBaudRate, BoardCode::BaudRate, BaudRateWait);
    }
    if (!acknowledged)
        return;
    if (OnPortThread())
        FCommPort->setBaudRate(value);
    else
        QMetaObject::invokeMethod(
            FCommPort, [this, value] { FCommPort->setBaudRate(value); },
            Qt::BlockingQueuedConnection);
}

// Polls the board, updates the connected state and returns the status word, or 0 when no valid
// status came. It does the work of RunCommand itself, because the reply has another prefix and
// handler and the poll has no command code.
uint16_t BoardLink::QueryStatus() {
    uint16_t result = 0;
    {
        CommandGuard guard(FBusy);
        // Reset before the frame goes out, so that afterwards it tells whether this poll was
        // answered.
        FStatusReceived.store(false);
        FReplyReceiver.Configure(std::string(1, STX) + "00", ReplySize,
                                 [this](const std::string& packet) { HandleStatusReply(packet); });
        BuildFrame(fkStatus);
        FReplyTimeout = StatusWait;
        const bool savedWaitForReply = FWaitForReply;
        FWaitForReply = true;
        try {
            const std::string frame = LastFrame();
            const bool answered = Transmit(frame);
            CountFrame(fkStatus, frame.size());
            if (answered) {
                std::lock_guard lock(FFrameLock);
                result = FStatus.Value();
            }
        } catch (...) {
            FWaitForReply = savedWaitForReply;
            throw;
        }
        FWaitForReply = savedWaitForReply;
        // Without a reply the text of an earlier poll would remain and pass for a current one.
        if (!FStatusReceived.load()) {
            std::lock_guard lock(FFrameLock);
            FStatus.SetStatusText(std::string());
        }
    }
    bool valid = false;
    {
        std::lock_guard lock(FFrameLock);
        valid = FStatus.IsValid();
    }
    NoteAnswer(valid);
    // The busy guard was released at the end of the block above, so an AfterConnect handler may
    // send commands itself.
    SetConnected(valid);
    return result;
}

bool BoardLink::CheckConnection() {
    QueryStatus();
    return FConnected;
}

// Sends two empty texts, up to three times until the board acknowledges. The pause comes before
// each attempt, the first included; on the port's thread it lets events through. An exception from
// sending ends the loop at once.
bool BoardLink::ClearBoard() {
    const TitledInfo info; // two empty texts
    bool result = false;
    for (int attempt = 0; attempt < 3 && !result; ++attempt) {
        if (OnPortThread())
            Delay(static_cast<uint32_t>(ClearBoardPause));
        else
            SleepFor(ClearBoardPause);
        result = SendTitledInfo(info);
    }
    return result;
}

} // namespace ledboard
