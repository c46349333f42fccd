#pragma once
// The board window: a view of the board engine's frame, with its zoom, its
// status panel and its menu. The engine (layout, content, ring, link,
// display thread) runs the same with this window or without it.

#include "BoardEngine.h"

#include <QFrame>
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

class DotMatrixView;
class LedDotAppearance;
class PortActivityLamp;

class BoardWindow : public QWidget {
    Q_OBJECT
public:
    // A view of `engine`, which outlives the window and reports its own
    // errors. The first showing of the window starts the engine when nobody
    // has yet (FormActivate).
    BoardWindow(QWidget* owner, BoardEngine& engine);
    // A window with an engine of its own on the program's settings file, or
    // on `settingsFile`. Its errors show in boxes that never block (or, in
    // quiet mode, go to OnLog).
    explicit BoardWindow(QWidget* owner = nullptr);
    BoardWindow(QWidget* owner, const std::string& settingsFile);
    // A window with an engine of its own writes its settings and ends the
    // display thread.
    ~BoardWindow() override;

    BoardEngine& Engine() const { return *FEngine; }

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
    // First activation: applies the zoom and starts the engine when nobody
    // has yet. Runs once; showing the window triggers it.
    void FormActivate();
    // The program's close request: ends the display thread, blanks the LED
    // board when it is driven, writes the settings, and allows the close.
    // closeEvent refuses a close from the window system (a close button the
    // window manager draws) before it gets here. Asked while
    // the main thread serves one of the thread's board commands (a close
    // arriving during its reply wait), it refuses: the thread cannot end
    // before that command returns. closeEvent then tries again shortly.
    bool FormCloseQuery();
    // A window with an engine of its own saves the board's settings with
    // its position and zoom (the file replaced as a whole, see
    // SettingsFile.h); a view of a shared engine leaves that to the owner,
    // which saves the file once at exit (WriteSettingsTo).
    void WriteSettings();
    // Puts this window's settings into `ini`, in memory.
    void WriteSettingsTo(IniFile& ini) const;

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
    bool IdleMode() const { return FEngine->IdleMode(); }
    bool LEDEnabled() const { return FEngine->Driven(); }
    const BoardSettings& Settings() const { return FEngine->Settings(); }
    const std::string& SettingsFile() const { return FEngine->SettingsFile(); }
    UpdateRing& Ring() { return FEngine->Ring(); }
    AutoResetEvent& UpdateBitmapEvent() { return FEngine->UpdateBitmapEvent(); }
    AutoResetEvent& SetTimeEvent() { return FEngine->SetTimeEvent(); }
    AutoResetEvent& ShowTimeEvent() { return FEngine->ShowTimeEvent(); }
    DotMatrixView* Matrix() const { return FMatrix; }
    Layout* Config() const { return FEngine->Config(); }
    BoardLink* Link() const { return FEngine->Link(); }
    DisplayThread* ControlThread() const { return FEngine->ControlThread(); }
    QSerialPort& ComPort() { return FEngine->ComPort(); }
    bool IdleClockRunning() const { return FEngine->IdleClockRunning(); }

    // A simple system beep (zoom limits, board found); replaceable for tests.
    std::function<void()> OnBeep;
    // A window with an engine of its own: what happens to the board's port,
    // its answers and the display thread, and (in quiet mode) its errors;
    // delivered on the main thread.
    std::function<void(const std::string& message)> OnLog;
    LinkState CurrentLinkState() const { return FEngine->CurrentLinkState(); }
    int PortReopens() const { return FEngine->PortReopens(); }
    QString LinkStateLine() const { return FEngine->LinkStateLine(); }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FormCreate();
    void CreateControls();
    void CreateActions();
    void WatchEngine();
    void PortOpened();
    void ShowFrame();
    void ShowLinkState();
    // An own engine's error: a box that never blocks, or a log line in quiet mode.
    void ShowError(const std::string& title, const std::string& message);
    void Beep();
    void CheckPlacement();

    std::unique_ptr<BoardEngine> FOwnEngine;
    BoardEngine* FEngine = nullptr;

    bool FActivated = false;
    bool FStatusBarVisible = false;
    // Where the frame's corner was put from the settings. The fit of the
    // first activation, right after the showing, goes by it: the window
    // system's idea of the position may still be stale then (a window
    // manager has not yet reported where it put the frame).
    QPoint FPlacedCorner;
    bool FPlacementPending = true;
    // A window manager may decorate the window after the showing and leave
    // the client area, not the frame, at the corner: looked at until it
    // stands there decorated, for up to 30 s, since a busy machine's window
    // manager may take seconds to decorate a new window.
    QTimer FPlacementCheck;
    int FPlacementChecks = 0;
    static constexpr int MaxPlacementChecks = 300;
    int32_t FZoom = 0;

    std::unique_ptr<LedDotAppearance> FDotLook;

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
