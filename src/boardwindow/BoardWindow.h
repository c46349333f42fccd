#pragma once
// The board window: owns the layout, the content model, the preview, the LED
// link and the display control thread; turns redraw requests into pictures
// and feeds them to the display thread through the update ring.
//
// This is the interface the tool window relies on; the board window's
// implementation may add to it.

#include "BoardSettings.h"
#include "Events.h"
#include "LinkState.h"
#include "UpdateRing.h"

#include <QFrame>
#include <QSerialPort>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;

namespace ledboard {

class BoardContent;
class Layout;
class DotMatrixView;
class LedDotAppearance;
class BoardLink;
class DisplayThread;
class PortActivityLamp;
class PortSupervisor;

class BoardWindow : public QWidget {
    Q_OBJECT
public:
    // FormCreate: settings, link, view, layout, model, events, thread (not started).
    // The layout layer's notices go through whatever information hook the
    // program has installed (InstallInformationDialog in MessageDialog.h gives
    // the "Informacja" dialog). The first showing of the window starts it
    // (FormActivate).
    explicit BoardWindow(QWidget* owner = nullptr);
    // The same with the settings kept in `settingsFile` instead of the
    // program's own settings file.
    BoardWindow(QWidget* owner, const std::string& settingsFile);
    // FormDestroy: settings written, display thread ended, everything freed.
    ~BoardWindow() override;

    BoardContent* Content() const;

    // The three requests of the tool window. The redraw is synchronous; the
    // other two are posted and return at once.
    void WMUpdateDisplayBitmap(int32_t mask);
    void PostStartDisplayIdle();
    void PostSetDisplayTime();

    // Stay-on-top style, toggled by the tool window for both windows.
    void SetStayOnTop(bool value);
    // An action put at the top of the context menu (the tool window's
    // "Show Tool Window" where the desktop has no notification area).
    void AddContextAction(QAction* action);
    // Port name as set on the serial port ("COM2", "/dev/pts/3").
    QString GetLEDPort() const;

    // --- Handlers, callable directly (the posted requests end up here).
    void WMStartDisplayIdle();
    void WMSetDisplayTime();
    void Timer1Timer();
    // First activation: opens the port, attaches the view, applies the zoom,
    // starts the display thread. Runs once; showing the window triggers it.
    void FormActivate();
    // The program's close request: ends the display thread, blanks the LED
    // board when it is driven, writes the settings, and allows the close.
    // closeEvent refuses a close from the window system (a close button the
    // window manager draws) before it gets here. Asked while
    // the main thread serves one of the thread's board commands (a close
    // arriving during its reply wait), it refuses: the thread cannot end
    // before that command returns. closeEvent then tries again shortly.
    bool FormCloseQuery();
    void ReadSettings();
    // Saves this window's settings (once replaced as a whole, see
    // SettingsFile.h), unless its owner saves them (SavesOwnSettings).
    void WriteSettings();
    // Puts this window's settings into `ini`, in memory.
    void WriteSettingsTo(IniFile& ini) const;
    // False when the owner saves this window's settings together with its
    // own, so that the file is written once at exit.
    bool SavesOwnSettings = true;

    // --- View: zoom, status panel, window size.
    void SetZoom(int32_t percent);
    int32_t Zoom() const { return FZoom; }
    void actViewZoomInExecute(QAction* sender);
    QAction* ZoomInAction() const { return FActViewZoomIn; }
    QAction* ZoomOutAction() const { return FActViewZoomOut; }
    void SetStatusBarVisible(bool value);
    bool StatusBarVisible() const { return FStatusBarVisible; }
    void pmShowStatusBarClick();
    void FitWindowToMatrix();
    QMenu* ContextMenu() const { return FPopupMenu1; }
    // Status panel texts: the port ("COM x:" until the port opens) and the zoom.
    QString PortPanelText() const;
    QString ZoomPanelText() const;
    QWidget* StatusPanel() const { return FPanel1; }

    // --- State, for the tool window and for tests.
    bool Activated() const { return FActivated; }
    bool IdleMode() const { return FIdleMode; }
    bool LEDEnabled() const { return FSettings.LEDEnabled; }
    const BoardSettings& Settings() const { return FSettings; }
    const std::string& SettingsFile() const { return FSettingsFile; }
    UpdateRing& Ring() { return FUpdateRing; }
    AutoResetEvent& UpdateBitmapEvent() { return FUpdateBitmapEvent; }
    AutoResetEvent& SetTimeEvent() { return FSetTimeEvent; }
    AutoResetEvent& ShowTimeEvent() { return FShowTimeEvent; }
    DotMatrixView* Matrix() const { return FMatrix; }
    Layout* Config() const { return FConfig.get(); }
    BoardLink* Link() const { return FBoardLink.get(); }
    DisplayThread* ControlThread() const { return FControlThread.get(); }
    QSerialPort& ComPort() { return FComPort2; }
    bool IdleClockRunning() const { return FTimer1.isActive(); }

    // A simple system beep (zoom limits, board found); replaceable for tests.
    std::function<void()> OnBeep;
    // An error that ended the display thread, and what happens to the
    // board's port and answers; delivered on the main thread.
    std::function<void(const std::string& message)> OnLog;
    // The link state changed ("/dev/ttyUSB0: board answering").
    std::function<void(const QString& text)> OnLinkStateChanged;
    LinkState CurrentLinkState() const { return FLinkState; }
    // Times the port was opened again after it was lost or missing.
    int PortReopens() const;
    QString LinkStateLine() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FormCreate();
    void CreateControls();
    void CreateActions();
    void LoadLayout();
    void OpenLEDPort(const std::string& portName);
    void ComPort2AfterOpen();
    void CreatePortWatch();
    // The preview as it is, all parts, for a board that may show anything.
    void QueueWholePicture();
    void UpdateLinkState();
    void Log(const std::string& message);
    void ContentChanged();
    bool EndControlThread();
    void ShowError(const std::string& message);
    void Beep();

    // Declared before the link and the thread, which use them to the end.
    std::string FSettingsFile;
    BoardSettings FSettings;
    UpdateRing FUpdateRing;
    AutoResetEvent FSetTimeEvent{SetTimeEventName};
    AutoResetEvent FShowTimeEvent{ShowTimeEventName};
    AutoResetEvent FUpdateBitmapEvent{UpdateBitmapEventName};
    QSerialPort FComPort2;
    std::string FPortName;
    QTimer FTimer1;

    bool FActivated = false;
    bool FIdleMode = false;
    bool FStatusBarVisible = false;
    int32_t FZoom = 0;

    std::unique_ptr<LedDotAppearance> FDotLook;
    std::unique_ptr<Layout> FConfig;
    std::unique_ptr<BoardContent> FContent;
    std::unique_ptr<BoardLink> FBoardLink;
    std::unique_ptr<DisplayThread> FControlThread;
    std::unique_ptr<PortSupervisor> FPortWatch;
    LinkState FLinkState = LinkState::Off;
    QTimer FLinkStateTimer;

    // Controls (owned by the window as their parent).
    DotMatrixView* FMatrix = nullptr;
    QFrame* FPanel2 = nullptr;
    QScrollArea* FScrollBox1 = nullptr;
    QFrame* FPanel1 = nullptr;
    QFrame* FPanel3 = nullptr;
    QLabel* FPanel3Caption = nullptr;
    QLabel* FPanel4 = nullptr;
    QLabel* FPanel5 = nullptr;
    PortActivityLamp* FTxLamp = nullptr;
    PortActivityLamp* FRxLamp = nullptr;
    QLabel* FLblPortTX = nullptr;
    QLabel* FLblPortRX = nullptr;
    QMenu* FPopupMenu1 = nullptr;
    QAction* FPmShowStatusBar = nullptr;
    QAction* FActViewZoomIn = nullptr;
    QAction* FActViewZoomOut = nullptr;
    QAction* FContextSeparator = nullptr;
};

} // namespace ledboard
