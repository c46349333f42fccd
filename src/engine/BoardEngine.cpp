/*
 * Turns requests from the main thread into pictures for the LED board. The content draws into
 * FFrame and reports through OnChange; ContentChanged then puts a copy of the frame into the
 * update ring and sets the event that the display thread was given. Callbacks raised off the main
 * thread come back as queued calls, so the port, the log and the link state are handled on the
 * main thread only. Start opens the port before it starts the display thread, and shutting down
 * ends that thread before the objects it uses are released.
 */
#include "BoardEngine.h"

#include "BoardContent.h"
#include "BoardLink.h"
#include "DisplayThread.h"
#include "IniFile.h"
#include "Layout.h"
#include "PortSupervisor.h"
#include "Windows1250.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTime>
#include <filesystem>

namespace ledboard {

namespace {

// The board parameter sent once the port is open.
constexpr uint8_t StartBoardParameter = 25;

// UTF-8 text; OpenPort replaces %1 with the port name and converts the result to Windows-1250
// before reporting it.
const char* const PortBusyText = "Port %1 wybrany do komunikacji z tablicą LED\r"
                                 "jest już zajęty.\r\r"
                                 "Nie będzie informacji na tablicy.";

// The time of day in the system's long time format, without a time zone
// (the clock region has no room for one).
std::string LongTimeText() {
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Removes the zone marker from the format, so "HH:mm:ss t" becomes "HH:mm:ss " and, once
    // trimmed, "HH:mm:ss".
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    if (format.isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return ToWindows1250(locale.toString(QTime::currentTime(), format));
}

} // namespace

BoardEngine::BoardEngine(std::string settingsFile, QObject* parent)
    : QObject(parent), FSettingsFile(std::move(settingsFile)) {
    FClock.setInterval(1000);
    connect(&FClock, &QTimer::timeout, this, &BoardEngine::ClockTick);

    try {
        FSettings.ReadSettings(IniFile(FSettingsFile));
    } catch (const std::exception& e) {
        // An unreadable settings file gives the defaults.
        FSettings = BoardSettings();
        ReportError(e.what());
    }
    // Set here as well as in OpenPort, so that SettingsToSave keeps the configured port even if
    // Start never runs.
    FPortName = FSettings.LEDPortName;

    FConfig = std::make_unique<Layout>();
    FContent = std::make_unique<BoardContent>();
    FContent->ReadyListInverse = FSettings.ReadyListInverse;
    FContent->Matrix = &FFrame;
    LoadLayout();
    // Connected only after LoadLayout, so that nothing drawn while the layout loads is queued;
    // Start queues the whole picture itself.
    FContent->OnChange = [this](BoardContentBase*) { ContentChanged(); };
    CreateLink();
    CreatePortWatch();
}

// The display thread holds plain pointers to the link and the content, so it is ended and
// destroyed before either of them. The content is detached from the frame and from ContentChanged
// before it goes, and the layout it was given is released last.
BoardEngine::~BoardEngine() {
    FClock.stop();
    FLinkStateTimer.stop();
    if (FPortWatch)
        FPortWatch->Stop();
    EndDisplayThread();
    FControlThread.reset();
    if (FContent) {
        FContent->OnChange = nullptr;
        FContent->Matrix = nullptr;
    }
    FContent.reset();
    FPortWatch.reset();
    FBoardLink.reset();
    FConfig.reset();
}

void BoardEngine::LoadLayout() {
    // An empty path, or one that is not a regular file, is no error: the content then gets the
    // layout as it was constructed. The error_code overload keeps a failed file check from
    // throwing.
    const std::string path = FSettings.LayoutFilePath();
    try {
        std::error_code ec;
        // The path is already resolved against the executable's folder, so
        // the process's current folder plays no part.
        if (!path.empty() && std::filesystem::is_regular_file(path, ec))
            FConfig->LoadFromIniFile(path);
        FContent->SetConfig(FConfig.get());
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void BoardEngine::CreateLink() {
    FBoardLink = std::make_unique<BoardLink>();
    FBoardLink->SetCommPort(&FComPort);
    FBoardLink->SetAddress(FSettings.LEDAddress);
    FBoardLink->OnBeep = [this](BoardLink::BeepKind) {
        if (OnBeep)
            OnBeep();
    };

    // The thread gets references to the ring and the three events. Setting an event is how the
    // engine wakes it, so these members have to outlive it.
    FControlThread = std::make_unique<DisplayThread>(FUpdateRing, FUpdateBitmapEvent, FSetTimeEvent,
                                                     FShowTimeEvent);
    FControlThread->Display = FBoardLink.get();
    FControlThread->SetContent(FContent.get());
    FControlThread->LEDWaitTime = FSettings.LEDWaitTime;
    FControlThread->Mode = FSettings.BoardUpdateMode;
    FControlThread->FoldWaitMs = FSettings.FoldWaitMs;
    FControlThread->StartHandshake = [](BoardLink& link) {
        link.SendBoardParameter(StartBoardParameter);
        link.CheckConnection();
    };
    // The callbacks below are queued to qApp, not to the engine, and may run after the engine has
    // been destroyed. The QPointer is null by then, so each lambda tests it on the main thread
    // before using it.
    QPointer<BoardEngine> self(this);
    FControlThread->OnLog = [self](const std::string& message) {
        // Called on the display thread: the log lives on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, message] {
                if (self)
                    self->Log(message, LogPriority::Error);
            },
            Qt::QueuedConnection);
    };
    FBoardLink->OnWedged = [self](const std::string& reason) {
        // Called on the commanding thread: the port lives on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, reason] {
                if (self && self->FPortWatch)
                    self->FPortWatch->LoseWedged(reason);
            },
            Qt::QueuedConnection);
    };
    FBoardLink->OnAnsweringChanged = [self](bool answering) {
        QMetaObject::invokeMethod(
            qApp,
            [self, answering] {
                if (!self)
                    return;
                // Read when the queued call runs, so FPortName is only touched on the main thread.
                const std::string& port = self->FPortName;
                if (answering)
                    self->Log("LED board on " + port + " answers");
                else
                    self->Log("LED board on " + port + " does not answer (" +
                                  std::to_string(BoardLink::SilentAfter) + " frames in a row)",
                              LogPriority::Warning);
                self->UpdateLinkState();
            },
            Qt::QueuedConnection);
    };
}

void BoardEngine::CreatePortWatch() {
    FPortWatch = std::make_unique<PortSupervisor>(FComPort);
    FPortWatch->OnLog = [this](const std::string& message, LogPriority priority) {
        Log(message, priority);
    };
    // The display thread is told about a lost or reopened port before the link state is worked out
    // again. These handlers use FControlThread without a test, which is why the watch is stopped
    // before the thread is destroyed.
    FPortWatch->OnLost = [this] {
        FControlThread->LinkLost();
        UpdateLinkState();
    };
    FPortWatch->OnReopened = [this] {
        emit PortOpened();
        FControlThread->LinkRestored();
        UpdateLinkState();
    };
    // Answers come and go on the display thread; a glance twice a second is plenty.
    FLinkStateTimer.setInterval(500);
    connect(&FLinkStateTimer, &QTimer::timeout, this, &BoardEngine::UpdateLinkState);
}

// Setting an empty hook leaves the kept errors waiting for a later one. The list is swapped out
// before delivery, so each error is delivered once, even if the hook calls back into this method.
void BoardEngine::SetErrorHook(ErrorHook hook) {
    FErrorHook = std::move(hook);
    if (!FErrorHook)
        return;
    std::vector<std::pair<std::string, std::string>> kept;
    kept.swap(FKeptErrors);
    for (const auto& [title, message] : kept)
        FErrorHook(title, message);
}

void BoardEngine::ReportError(const std::string& message, const std::string& title) {
    if (FErrorHook)
        FErrorHook(title, message);
    else
        FKeptErrors.emplace_back(title, message);
}

void BoardEngine::Log(const std::string& message, LogPriority priority) {
    if (OnLog)
        OnLog(message, priority);
}

// Works on a copy, so the settings in effect stay as they are while the port name is taken from
// FPortName.
BoardSettings BoardEngine::SettingsToSave() const {
    BoardSettings values = FSettings;
    values.LEDPortName = FPortName;
    return values;
}

void BoardEngine::WriteSettings(IniFile& ini) const {
    SettingsToSave().WriteSettings(ini);
}

// An end that was asked for through Terminate does not count as a death; only a thread that
// started and finished without that request does.
bool BoardEngine::DisplayThreadDied() const {
    return FControlThread && FControlThread->Started() && FControlThread->Finished() &&
           !FControlThread->Terminated();
}

bool BoardEngine::DisplayThreadProgressing() const {
    return !DisplayThreadDied() && !(FBoardLink && FBoardLink->FrameOverdue());
}

// --- Link state

void BoardEngine::UpdateLinkState() {
    // A board that is not driven, or not started yet, stays Off. After that a closed port outranks
    // whatever the link last heard, then come answering, silent and merely open. The signal is
    // sent only when the state differs from the last one, so the half-second timer does not flood
    // its listeners.
    LinkState state = LinkState::Off;
    if (FSettings.LEDEnabled && FStarted) {
        if (!FComPort.isOpen())
            state = LinkState::PortLost;
        else if (FBoardLink->Answering())
            state = LinkState::Answering;
        else
            state = FBoardLink->Silent() ? LinkState::Silent : LinkState::PortOpen;
    }
    if (state == FLinkState)
        return;
    FLinkState = state;
    emit LinkStateChanged();
}

QString BoardEngine::LinkStateLine() const {
    if (FLinkState == LinkState::Off)
        return QString();
    return QString::fromStdString(FPortName) + QStringLiteral(": ") +
           QString::fromLatin1(LinkStateText(FLinkState));
}

int BoardEngine::PortReopens() const {
    return FPortWatch ? FPortWatch->Reopens() : 0;
}

// --- Start and stop

void BoardEngine::Start() {
    if (FStarted)
        return;
    FStarted = true;
    // OpenPort talks to the board directly from the main thread, so it has to finish before the
    // display thread starts sending.
    if (!FSettings.LEDPortName.empty())
        OpenPort(FSettings.LEDPortName);
    if (FSettings.LEDEnabled) {
        FControlThread->Start();
        QueueWholePicture();
        FLinkStateTimer.start();
    }
    UpdateLinkState();
}

void BoardEngine::OpenPort(const std::string& portName) {
    try {
        if (FComPort.isOpen())
            FComPort.close();
        // Stored before the port is opened, so that the link state line and the log name the right
        // port even when opening fails.
        FPortName = portName;
        const QString name = QString::fromStdString(portName);
        // A board that is driven waits for its port: a missing or refused
        // device is logged and tried again (the watch restarts the link).
        if (!FSettings.LEDEnabled)
            OpenBoardPort(FComPort, name);
        else if (!FPortWatch->Open(name))
            throw PortUnavailable(FComPort.errorString().toStdString());
        emit PortOpened();
        FBoardLink->SetBoardParameter(StartBoardParameter);
        if (FBoardLink->CheckConnection() && OnBeep)
            OnBeep();
    } catch (const std::exception&) {
        if (FSettings.LEDEnabled)
            ReportError(ToWindows1250(
                            QString::fromUtf8(PortBusyText).arg(QString::fromStdString(portName))),
                        ToWindows1250(QStringLiteral("Błąd")));
    }
}

// Stops the idle clock first, even when the thread then cannot end. On a refusal the link state
// timer and the port watch keep running, because the thread is still alive and may need the port.
bool BoardEngine::EndDisplayThread() {
    FClock.stop();
    if (!FControlThread)
        return true;
    FControlThread->Terminate();
    if (!FControlThread->WaitFor())
        return false;
    // What the port still holds is the rest of a frame the thread gave up
    // on a wedged line; closing the port would wait for it to drain.
    if (FComPort.isOpen())
        FComPort.clear(QSerialPort::Output);
    FLinkStateTimer.stop();
    if (FPortWatch)
        FPortWatch->Stop();
    return true;
}

// The thread is ended first, so that ClearBoard is not mixed with frames it is still sending.
bool BoardEngine::Stop() {
    if (!EndDisplayThread())
        return false;
    if (FSettings.LEDEnabled) {
        try {
            FBoardLink->ClearBoard();
        } catch (const std::exception&) {
            // The port has gone; there is no board to blank.
        }
    }
    return true;
}

// --- Requests

void BoardEngine::UpdateDisplayBitmap(int32_t mask) {
    try {
        if (FClock.isActive()) {
            // Leaving idle mode: the clock picture goes.
            FClock.stop();
            // Zero width and height reach the edges, so this clears the whole frame.
            FFrame.ClearRect(0, 0, 0, 0);
            FControlThread->SetIdleMode(false);
        }
        FContent->Refresh(mask);
        FIdleMode = false;
    } catch (const std::exception& e) {
        // The frame may have been cleared or partly drawn before the error, so the preview is told
        // to repaint.
        emit FrameChanged();
        ReportError(e.what());
    }
}

void BoardEngine::PostStartDisplayIdle() {
    Post(&BoardEngine::StartDisplayIdle);
}

void BoardEngine::PostSetDisplayTime() {
    Post(&BoardEngine::SetDisplayTime);
}

// Requests run in the order they were posted. The count drops just before the request is called,
// so one that throws cannot leave RequestsPending true for good. With the engine as context, Qt
// discards calls still queued when it is destroyed.
void BoardEngine::Post(void (BoardEngine::*request)()) {
    // Counted until it has run, so that the command server holds the
    // connection's next line back until then.
    ++FPostedRequests;
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            --FPostedRequests;
            (this->*request)();
        },
        Qt::QueuedConnection);
}

// The idle flag is set first, so that a picture queued while the fields are emptied already
// carries it. The fields change under the content's lock, which the error path releases too. The
// frame is cleared after the unlock, leaving it empty for the clock; the first tick comes a second
// later.
void BoardEngine::StartDisplayIdle() {
    FIdleMode = true;
    try {
        FContent->SetLocked(true);
        FContent->SetBusNo(0);
        FContent->SetJob1("");
        FContent->SetJob2("");
        FContent->SetReadyList("");
        FContent->SetQueueList("");
        FContent->SetLocked(false);
    } catch (const std::exception& e) {
        FContent->SetLocked(false);
        ReportError(e.what());
    }
    FFrame.ClearRect(0, 0, 0, 0);
    emit FrameChanged();
    FControlThread->SetIdleMode(true);
    FShowTimeEvent.Set();
    FClock.start();
}

// Only sets the event; the display thread, which holds a reference to it, does the rest.
void BoardEngine::SetDisplayTime() {
    FSetTimeEvent.Set();
}

void BoardEngine::ClockTick() {
    try {
        FContent->SetTime(LongTimeText());
        emit FrameChanged();
    } catch (const std::exception& e) {
        // One error, not one a second.
        FClock.stop();
        ReportError(e.what());
    }
}

// Names the parts explicitly instead of asking the content what changed, since at start the board
// needs them even if nothing has changed.
void BoardEngine::QueueWholePicture() {
    std::vector<uint8_t> bitmap;
    FFrame.GetBits(bitmap, 0, 0, 0, 0);
    FUpdateRing.Put(jpAllButTime, bitmap, FContent->QueueListOverflow(), FContent->QueueList(),
                    FIdleMode);
    FUpdateBitmapEvent.Set();
}

// Queues a copy of the frame, so the display thread does not read it while the main thread draws.
// The entry goes into the ring before the event is set, so the woken thread finds it there.
void BoardEngine::ContentChanged() {
    std::vector<uint8_t> bitmap;
    FFrame.GetBits(bitmap, 0, 0, 0, 0);
    FUpdateRing.Put(FContent->Changes(), bitmap, FContent->QueueListOverflow(),
                    FContent->QueueList(), FIdleMode);
    FUpdateBitmapEvent.Set();
    emit FrameChanged();
}

} // namespace ledboard
