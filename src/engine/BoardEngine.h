#pragma once
// The board engine: runs the board without any window. It owns the layout,
// the content model, the off-screen dot frame the content draws into, the
// update ring, the serial port with its supervisor, the link and the display
// thread. The frame is the one picture the link, the preview and the status
// page all read. Windows, when there are any, watch the engine through its
// signals and hooks and hold no state of their own about the board.
//
// Threads: everything here runs on the main thread except the display
// thread, which reads the ring and the layout's regions only.

#include "BoardSettings.h"
#include "DotSurface.h"
#include "Events.h"
#include "LinkState.h"
#include "LogPriority.h"
#include "UpdateRing.h"

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ledboard {

class BoardContent;
class BoardLink;
class DisplayThread;
class IniFile;
class Layout;
class PortSupervisor;

class BoardEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int Columns = UpdateRing::BoardWidth;
    static constexpr int Rows = UpdateRing::BoardHeight;

    // Reads the "Tablica LED" section of `settingsFile` and loads the layout.
    // Never throws and never waits for anyone: what goes wrong is reported
    // through the error hook once one is set (see SetErrorHook).
    explicit BoardEngine(std::string settingsFile, QObject* parent = nullptr);
    // Ends the display thread; writes nothing and leaves the board as it is.
    ~BoardEngine() override;

    // Opens the port (a driven board's port is watched and reopened when it
    // fails), starts the display thread and sends the whole picture, since
    // the board shows whatever it showed before. Runs once.
    void Start();
    bool Started() const { return FStarted; }
    // Ends the display thread and blanks the board when it is driven.
    // False when asked while the main thread serves one of the thread's
    // board commands: the thread cannot end before that command returns.
    bool Stop();
    // Ends the display thread without touching the board (the program's
    // exit leaves the board showing its last picture). Same refusal.
    bool EndDisplayThread();

    // --- The three requests of the command operations.
    // Redraws the marked parts into the frame and queues the picture. A
    // drawing error is reported through the error hook, not thrown: the
    // client's connection stays.
    void UpdateDisplayBitmap(int32_t mask);
    // Posted: they return at once and run from the event loop.
    void PostStartDisplayIdle();
    void PostSetDisplayTime();
    // Posted requests that have not run yet.
    bool RequestsPending() const { return FPostedRequests > 0; }
    void StartDisplayIdle();
    void SetDisplayTime();
    // The idle clock's tick: the time of day into the clock region (the
    // frame only; the board keeps its own clock).
    void ClockTick();

    // --- State.
    BoardContent* Content() const { return FContent.get(); }
    Layout* Config() const { return FConfig.get(); }
    const BitmapSurface& Frame() const { return FFrame; }
    UpdateRing& Ring() { return FUpdateRing; }
    AutoResetEvent& UpdateBitmapEvent() { return FUpdateBitmapEvent; }
    AutoResetEvent& SetTimeEvent() { return FSetTimeEvent; }
    AutoResetEvent& ShowTimeEvent() { return FShowTimeEvent; }
    BoardLink* Link() const { return FBoardLink.get(); }
    DisplayThread* ControlThread() const { return FControlThread.get(); }
    QSerialPort& ComPort() { return FComPort; }
    const QSerialPort& ComPort() const { return FComPort; }
    // Port name as set on the serial port ("COM2", "/dev/ttyUSB0").
    const std::string& PortName() const { return FPortName; }
    bool IdleMode() const { return FIdleMode; }
    bool IdleClockRunning() const { return FClock.isActive(); }
    bool Driven() const { return FSettings.LEDEnabled; }
    // The display thread was started and has ended on its own (an error).
    bool DisplayThreadDied() const;
    // The display thread lives and no frame of it is past its deadline
    // (nothing to send counts as progress).
    bool DisplayThreadProgressing() const;
    const std::string& SettingsFile() const { return FSettingsFile; }
    // The values in effect; a window keeps its position and zoom here so
    // that the one save at exit writes them.
    BoardSettings& Settings() { return FSettings; }
    const BoardSettings& Settings() const { return FSettings; }
    // The values to save: the settings with the port in use.
    BoardSettings SettingsToSave() const;
    // Writes the board's section into `ini` (in memory; the caller saves).
    void WriteSettings(IniFile& ini) const;

    LinkState CurrentLinkState() const { return FLinkState; }
    // "/dev/ttyUSB0: board answering"; empty while the board is not driven.
    QString LinkStateLine() const;
    // Times the port was opened again after it was lost or missing.
    int PortReopens() const;

    // --- What the engine reports, all on the main thread.
    // An error a window would show in a box (settings, layout, port,
    // drawing). Errors raised before the hook is set are kept and delivered
    // when it is set. `title` is the box's title when the error has one of
    // its own ("Błąd" for the port, Windows-1250), else empty. The message
    // is Windows-1250 as well.
    using ErrorHook = std::function<void(const std::string& title, const std::string& message)>;
    void SetErrorHook(ErrorHook hook);
    // What happens to the port, the board's answers and the display thread.
    std::function<void(const std::string& message, LogPriority priority)> OnLog;
    // A simple beep (the board found at start); no sound without it.
    std::function<void()> OnBeep;

signals:
    // The frame changed: a preview repaints.
    void FrameChanged();
    void LinkStateChanged();
    // The port has been opened (at start or again after a loss).
    void PortOpened();

private:
    void LoadLayout();
    void CreateLink();
    void CreatePortWatch();
    void OpenPort(const std::string& portName);
    void UpdateLinkState();
    void QueueWholePicture();
    void ContentChanged();
    void Log(const std::string& message, LogPriority priority = LogPriority::Info);
    void ReportError(const std::string& message, const std::string& title = {});
    void Post(void (BoardEngine::*request)());

    // Declared before the link and the thread, which use them to the end.
    std::string FSettingsFile;
    BoardSettings FSettings;
    UpdateRing FUpdateRing;
    AutoResetEvent FSetTimeEvent{SetTimeEventName};
    AutoResetEvent FShowTimeEvent{ShowTimeEventName};
    AutoResetEvent FUpdateBitmapEvent{UpdateBitmapEventName};
    QSerialPort FComPort;
    std::string FPortName;
    QTimer FClock;
    BitmapSurface FFrame{Columns, Rows};

    bool FStarted = false;
    bool FIdleMode = false;
    int FPostedRequests = 0;
    ErrorHook FErrorHook;
    std::vector<std::pair<std::string, std::string>> FKeptErrors;
    LinkState FLinkState = LinkState::Off;
    QTimer FLinkStateTimer;

    std::unique_ptr<Layout> FConfig;
    std::unique_ptr<BoardContent> FContent;
    std::unique_ptr<BoardLink> FBoardLink;
    std::unique_ptr<DisplayThread> FControlThread;
    std::unique_ptr<PortSupervisor> FPortWatch;
};

} // namespace ledboard
