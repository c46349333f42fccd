#include "BoardWindow.h"
#include "Windows1250.h"

#include "BoardContent.h"
#include "BoardLink.h"
#include "DisplayThread.h"
#include "DotAppearance.h"
#include "DotMatrixView.h"
#include "IniFile.h"
#include "Layout.h"
#include "MessageDialog.h"
#include "PortActivityLamp.h"
#include "PortSupervisor.h"
#include "QuietMode.h"
#include "SettingsFile.h"
#include "Utils.h"
#include "ZoomAndFit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTime>
#include <QVBoxLayout>
#include <filesystem>

namespace ledboard {

namespace {

// Design values of the frame panel around the view and of the status panel.
constexpr int FrameBevelWidth = 3;
constexpr int FrameBorderWidth = 6;
constexpr int StatusPanelHeight = 30;
constexpr int StatusPanelBorder = 6;
constexpr int DesignClientWidth = 632;
constexpr int DesignClientHeight = 261;
constexpr int BoardColumns = UpdateRing::BoardWidth;
constexpr int BoardRows = UpdateRing::BoardHeight;
// The board parameter sent once the port is open.
constexpr uint8_t StartBoardParameter = 25;

const char* const PortBusyText = "Port %1 wybrany do komunikacji z tablicą LED\r"
                                 "jest już zajęty.\r\r"
                                 "Nie będzie informacji na tablicy.";

QSize PrimaryScreenSize() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    return {1024, 768};
}

// A magnifier with a plus or minus for the zoom actions.
QIcon ZoomIcon(bool zoomIn) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    p.setPen(QPen(QColor(40, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.5, 10.5), QPointF(14.5, 14.5));
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
    if (zoomIn)
        p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
    return QIcon(pixmap);
}

// The time of day in the system's long time format, without a time zone
// (the clock region has no room for one).
std::string LongTimeText() {
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    if (format.isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return ToWindows1250(locale.toString(QTime::currentTime(), format));
}

} // namespace

BoardWindow::BoardWindow(QWidget* owner) : BoardWindow(owner, IniFileName()) {}

BoardWindow::BoardWindow(QWidget* owner, const std::string& settingsFile)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FSettingsFile(settingsFile) {
    OnBeep = [] { QApplication::beep(); };
    FormCreate();
}

void BoardWindow::FormCreate() {
    setObjectName(QStringLiteral("ViewBitmapDlg"));
    setWindowTitle(QStringLiteral("Tablica informacyjna dla kierowców"));
    // Closing this window hides it; the program goes on with the tool window.
    setAttribute(Qt::WA_QuitOnClose, false);
    CreateControls();
    CreateActions();
    resize(DesignClientWidth, DesignClientHeight);

    FTimer1.setInterval(1000);
    connect(&FTimer1, &QTimer::timeout, this, &BoardWindow::Timer1Timer);

    ReadSettings();
    const QSize screen = PrimaryScreenSize();
    move(ClampWindowPos(FSettings.WindowX, screen.width()),
         ClampWindowPos(FSettings.WindowY, screen.height()));
    FPortName = FSettings.LEDPortName;

    FBoardLink = std::make_unique<BoardLink>();
    FBoardLink->SetCommPort(&FComPort2);
    FBoardLink->SetAddress(FSettings.LEDAddress);
    FBoardLink->OnBeep = [this](BoardLink::BeepKind) { Beep(); };

    FDotLook = std::make_unique<LedDotAppearance>(6.0, 6.0);
    ApplyBoardDotLook(*FDotLook);

    FMatrix = new DotMatrixView(FScrollBox1);
    FMatrix->setObjectName(QStringLiteral("Matrix"));
    FMatrix->SetColumnCount(BoardColumns);
    FMatrix->SetRowCount(BoardRows);
    FMatrix->move(0, 0);
    FMatrix->SetDotShape(dsCircle);
    FMatrix->SetReadOnly(true);
    FScrollBox1->setWidget(FMatrix);

    FConfig = std::make_unique<Layout>();
    FContent = std::make_unique<BoardContent>();
    FContent->ReadyListInverse = FSettings.ReadyListInverse;
    LoadLayout();
    FContent->OnChange = [this](BoardContentBase*) { ContentChanged(); };

    FIdleMode = false;
    FControlThread = std::make_unique<DisplayThread>(FUpdateRing, FUpdateBitmapEvent, FSetTimeEvent,
                                                     FShowTimeEvent);
    FControlThread->Display = FBoardLink.get();
    FControlThread->SetContent(FContent.get());
    FControlThread->LEDWaitTime = FSettings.LEDWaitTime;
    FControlThread->Mode = FSettings.BoardUpdateMode;
    QPointer<BoardWindow> self(this);
    FControlThread->OnLog = [self](const std::string& message) {
        // Called on the display thread: the log lives on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, message] {
                if (self)
                    self->Log(message);
            },
            Qt::QueuedConnection);
    };
    CreatePortWatch();
}

void BoardWindow::CreatePortWatch() {
    FControlThread->StartHandshake = [](BoardLink& link) {
        link.SendBoardParameter(StartBoardParameter);
        link.CheckConnection();
    };
    QPointer<BoardWindow> self(this);
    FBoardLink->OnAnsweringChanged = [self](bool answering) {
        QMetaObject::invokeMethod(
            qApp,
            [self, answering] {
                if (!self)
                    return;
                const std::string port = self->FPortName;
                self->Log(answering
                              ? "LED board on " + port + " answers"
                              : "LED board on " + port + " does not answer (" +
                                    std::to_string(BoardLink::SilentAfter) + " frames in a row)");
                self->UpdateLinkState();
            },
            Qt::QueuedConnection);
    };
    FPortWatch = std::make_unique<PortSupervisor>(FComPort2);
    FPortWatch->OnLog = [this](const std::string& message) { Log(message); };
    FPortWatch->OnLost = [this] {
        FControlThread->LinkLost();
        UpdateLinkState();
    };
    FPortWatch->OnReopened = [this] {
        ComPort2AfterOpen();
        FControlThread->LinkRestored();
        UpdateLinkState();
    };
    // Answers come and go on the display thread; a glance twice a second is plenty.
    FLinkStateTimer.setInterval(500);
    connect(&FLinkStateTimer, &QTimer::timeout, this, &BoardWindow::UpdateLinkState);
}

void BoardWindow::Log(const std::string& message) {
    if (OnLog)
        OnLog(message);
}

void BoardWindow::UpdateLinkState() {
    LinkState state = LinkState::Off;
    if (FSettings.LEDEnabled && FActivated) {
        if (!FComPort2.isOpen())
            state = LinkState::PortLost;
        else if (FBoardLink->Answering())
            state = LinkState::Answering;
        else
            state = FBoardLink->Silent() ? LinkState::Silent : LinkState::PortOpen;
    }
    if (state == FLinkState)
        return;
    FLinkState = state;
    FPanel5->setText(LinkStateLine());
    if (OnLinkStateChanged)
        OnLinkStateChanged(LinkStateLine());
}

int BoardWindow::PortReopens() const {
    return FPortWatch ? FPortWatch->Reopens() : 0;
}

QString BoardWindow::LinkStateLine() const {
    if (FLinkState == LinkState::Off)
        return QString();
    return QString::fromStdString(FPortName) + QStringLiteral(": ") +
           QString::fromLatin1(LinkStateText(FLinkState));
}

void BoardWindow::CreateControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    FPanel2 = new QFrame(this);
    FPanel2->setObjectName(QStringLiteral("Panel2"));
    FPanel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FPanel2->setLineWidth(FrameBevelWidth);
    auto* frameLayout = new QVBoxLayout(FPanel2);
    frameLayout->setContentsMargins(FrameBorderWidth, FrameBorderWidth, FrameBorderWidth,
                                    FrameBorderWidth);
    FScrollBox1 = new QScrollArea(FPanel2);
    FScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    FScrollBox1->setFrameShape(QFrame::NoFrame);
    FScrollBox1->setWidgetResizable(false);
    FScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The window is sized around the view, not by the scroll area's wishes.
    FScrollBox1->setMinimumSize(1, 1);
    frameLayout->addWidget(FScrollBox1);
    outer->addWidget(FPanel2, 1);

    FPanel1 = new QFrame(this);
    FPanel1->setObjectName(QStringLiteral("Panel1"));
    FPanel1->setFixedHeight(StatusPanelHeight);
    auto* status = new QHBoxLayout(FPanel1);
    status->setContentsMargins(StatusPanelBorder, 3, StatusPanelBorder, 3);
    status->setSpacing(2);

    FPanel3 = new QFrame(FPanel1);
    FPanel3->setObjectName(QStringLiteral("Panel3"));
    FPanel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FPanel3->setMinimumWidth(119);
    auto* portLayout = new QHBoxLayout(FPanel3);
    portLayout->setContentsMargins(4, 0, 4, 0);
    portLayout->setSpacing(3);
    FPanel3Caption = new QLabel(QStringLiteral("COM x:"), FPanel3);
    portLayout->addWidget(FPanel3Caption);
    portLayout->addStretch(1);
    FTxLamp = new PortActivityLamp(QColor(255, 0, 0), FPanel3);
    FTxLamp->setObjectName(QStringLiteral("ComLed1"));
    FLblPortTX = new QLabel(QStringLiteral("TX"), FPanel3);
    FRxLamp = new PortActivityLamp(QColor(0, 220, 0), FPanel3);
    FRxLamp->setObjectName(QStringLiteral("ComLed2"));
    FLblPortRX = new QLabel(QStringLiteral("RX"), FPanel3);
    for (QWidget* w : {static_cast<QWidget*>(FTxLamp), static_cast<QWidget*>(FLblPortTX),
                       static_cast<QWidget*>(FRxLamp), static_cast<QWidget*>(FLblPortRX)}) {
        portLayout->addWidget(w);
        w->setEnabled(false); // until the port opens
    }
    status->addWidget(FPanel3);

    FPanel4 = new QLabel(QStringLiteral("Zoom: 100%"), FPanel1);
    FPanel4->setObjectName(QStringLiteral("Panel4"));
    FPanel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FPanel4->setAlignment(Qt::AlignCenter);
    FPanel4->setFixedWidth(78);
    status->addWidget(FPanel4);

    FPanel5 = new QLabel(FPanel1);
    FPanel5->setObjectName(QStringLiteral("Panel5"));
    FPanel5->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->addWidget(FPanel5, 1);

    outer->addWidget(FPanel1);
    FPanel1->hide();
}

void BoardWindow::CreateActions() {
    FActViewZoomIn = new QAction(ZoomIcon(true), QStringLiteral("Po&większ"), this);
    FActViewZoomIn->setObjectName(QStringLiteral("actViewZoomIn"));
    FActViewZoomIn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    FActViewZoomIn->setToolTip(QStringLiteral("Powiększa obraz tablicy"));
    FActViewZoomIn->setStatusTip(FActViewZoomIn->toolTip());
    FActViewZoomOut = new QAction(ZoomIcon(false), QStringLiteral("Z&mniejsz"), this);
    FActViewZoomOut->setObjectName(QStringLiteral("actViewZoomOut"));
    FActViewZoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    FActViewZoomOut->setToolTip(QStringLiteral("Zmniejsza obraz tablicy"));
    FActViewZoomOut->setStatusTip(FActViewZoomOut->toolTip());
    for (QAction* action : {FActViewZoomIn, FActViewZoomOut}) {
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this,
                [this, action] { actViewZoomInExecute(action); });
        addAction(action); // shortcuts work without the menu open
    }

    FPopupMenu1 = new QMenu(this);
    FPopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    FPopupMenu1->setToolTipsVisible(true);
    FPmShowStatusBar = FPopupMenu1->addAction(QStringLiteral("Pokazuj pasek statusu"));
    FPmShowStatusBar->setObjectName(QStringLiteral("pmShowStatusBar"));
    FPmShowStatusBar->setCheckable(true);
    connect(FPmShowStatusBar, &QAction::triggered, this, [this](bool) { pmShowStatusBarClick(); });
    FPopupMenu1->addSeparator();
    FPopupMenu1->addAction(FActViewZoomIn);
    FPopupMenu1->addAction(FActViewZoomOut);
}

void BoardWindow::LoadLayout() {
    const std::string path = FSettings.LayoutFilePath();
    try {
        std::error_code ec;
        // The path is already resolved against the executable's folder, so
        // the process's current folder plays no part.
        if (!path.empty() && std::filesystem::is_regular_file(path, ec))
            FConfig->LoadFromIniFile(path);
        FContent->SetConfig(FConfig.get());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

BoardWindow::~BoardWindow() {
    // FormDestroy
    FLinkStateTimer.stop();
    if (FPortWatch)
        FPortWatch->Stop();
    WriteSettings();
    EndControlThread();
    FControlThread.reset();
    if (FContent) {
        FContent->OnChange = nullptr;
        FContent->Matrix = nullptr;
    }
    // The view refers to the dot appearance: it goes first.
    delete FMatrix;
    FMatrix = nullptr;
    FDotLook.reset();
    FContent.reset();
    FPortWatch.reset();
    FBoardLink.reset();
    FConfig.reset();
}

BoardContent* BoardWindow::Content() const {
    return FContent.get();
}

QString BoardWindow::GetLEDPort() const {
    return QString::fromStdString(FPortName);
}

QString BoardWindow::PortPanelText() const {
    return FPanel3Caption->text();
}

QString BoardWindow::ZoomPanelText() const {
    return FPanel4->text();
}

void BoardWindow::ReadSettings() {
    IniFile ini(FSettingsFile);
    FSettings.ReadSettings(ini);
}

void BoardWindow::WriteSettings() {
    if (!SavesOwnSettings)
        return;
    const std::string problem = ledboard::SettingsFile(FSettingsFile).Update([this](IniFile& ini) {
        WriteSettingsTo(ini);
    });
    if (problem.empty())
        return;
    if (OnLog)
        OnLog(problem);
    else
        ShowError(problem);
}

void BoardWindow::WriteSettingsTo(IniFile& ini) const {
    BoardSettings values = FSettings;
    values.LEDPortName = FPortName;
    // The frame's corner, held on the screen: a window manager may have put
    // the title bar above the screen's top.
    const QPoint corner = frameGeometry().topLeft();
    const QSize screen = PrimaryScreenSize();
    values.WindowX = SavedWindowPos(corner.x(), screen.width());
    values.WindowY = SavedWindowPos(corner.y(), screen.height());
    // Never shown: keep the zoom that was read rather than the unset 0.
    values.Zoom = FActivated ? FZoom : FSettings.Zoom;
    values.WriteSettings(ini);
}

// --- Activation

void BoardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a window manager the window is never activated: the first
    // showing starts the window as well, once the show has completed.
    if (!FActivated)
        QMetaObject::invokeMethod(this, &BoardWindow::FormActivate, Qt::QueuedConnection);
}

bool BoardWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !FActivated)
        FormActivate();
    return QWidget::event(event);
}

void BoardWindow::FormActivate() {
    if (FActivated)
        return;
    FActivated = true;
    if (!FSettings.LEDPortName.empty())
        OpenLEDPort(FSettings.LEDPortName);
    FMatrix->SetDotAppearance(FDotLook.get());
    FContent->Matrix = FMatrix;
    SetZoom(FSettings.Zoom);
    if (FSettings.LEDEnabled) {
        FControlThread->Start();
        // The board shows whatever it showed before: it gets the preview.
        QueueWholePicture();
        FLinkStateTimer.start();
    }
    UpdateLinkState();
}

void BoardWindow::OpenLEDPort(const std::string& portName) {
    try {
        if (FComPort2.isOpen())
            FComPort2.close();
        FPortName = portName;
        const QString name = QString::fromStdString(portName);
        // A board that is driven waits for its port: a missing or refused
        // device is logged and tried again (the watch restarts the link).
        if (!FSettings.LEDEnabled)
            OpenBoardPort(FComPort2, name);
        else if (!FPortWatch->Open(name))
            throw PortUnavailable(FComPort2.errorString().toStdString());
        ComPort2AfterOpen();
        FBoardLink->SetBoardParameter(StartBoardParameter);
        if (FBoardLink->CheckConnection())
            Beep();
    } catch (const std::exception&) {
        if (FSettings.LEDEnabled && !QuietMode()) {
            MessageDialog(QString::fromUtf8(PortBusyText).arg(QString::fromStdString(portName)),
                          QStringLiteral("Błąd"), MessageType::mtError, MsgDlgButton(mbOK), 0,
                          this);
        }
    }
}

void BoardWindow::ComPort2AfterOpen() {
    FPanel3Caption->setText(GetLEDPort() + QLatin1Char(':'));
    for (QWidget* w : {static_cast<QWidget*>(FTxLamp), static_cast<QWidget*>(FLblPortTX),
                       static_cast<QWidget*>(FRxLamp), static_cast<QWidget*>(FLblPortRX)})
        w->setEnabled(true);
    connect(&FComPort2, &QSerialPort::bytesWritten, FTxLamp, &PortActivityLamp::Blink,
            Qt::UniqueConnection);
    connect(&FComPort2, &QSerialPort::readyRead, FRxLamp, &PortActivityLamp::Blink,
            Qt::UniqueConnection);
}

// --- Requests

void BoardWindow::WMUpdateDisplayBitmap(int32_t mask) {
    try {
        if (FTimer1.isActive()) {
            // Leaving idle mode: the clock picture goes.
            FTimer1.stop();
            FMatrix->ClearRect(0, 0, 0, 0);
        }
        FContent->Refresh(mask);
        FIdleMode = false;
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void BoardWindow::PostStartDisplayIdle() {
    QMetaObject::invokeMethod(this, &BoardWindow::WMStartDisplayIdle, Qt::QueuedConnection);
}

void BoardWindow::PostSetDisplayTime() {
    QMetaObject::invokeMethod(this, &BoardWindow::WMSetDisplayTime, Qt::QueuedConnection);
}

void BoardWindow::WMStartDisplayIdle() {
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
        ShowError(e.what());
    }
    FMatrix->ClearRect(0, 0, 0, 0);
    FShowTimeEvent.Set();
    FTimer1.start();
}

void BoardWindow::WMSetDisplayTime() {
    FSetTimeEvent.Set();
}

void BoardWindow::Timer1Timer() {
    try {
        FContent->SetTime(LongTimeText());
    } catch (const std::exception& e) {
        // One error box, not one a second.
        FTimer1.stop();
        ShowError(e.what());
    }
}

void BoardWindow::QueueWholePicture() {
    std::vector<uint8_t> bitmap;
    FMatrix->GetBits(bitmap, 0, 0, 0, 0);
    FUpdateRing.Put(jpAllButTime, bitmap, FContent->QueueListOverflow(), FContent->QueueList(),
                    FIdleMode);
    FUpdateBitmapEvent.Set();
}

void BoardWindow::ContentChanged() {
    std::vector<uint8_t> bitmap;
    FMatrix->GetBits(bitmap, 0, 0, 0, 0);
    FUpdateRing.Put(FContent->Changes(), bitmap, FContent->QueueListOverflow(),
                    FContent->QueueList(), FIdleMode);
    FUpdateBitmapEvent.Set();
}

// --- Closing

bool BoardWindow::EndControlThread() {
    if (!FControlThread)
        return true;
    FControlThread->Terminate();
    return FControlThread->WaitFor();
}

bool BoardWindow::FormCloseQuery() {
    if (!EndControlThread())
        return false;
    FPortWatch->Stop();
    if (FSettings.LEDEnabled) {
        try {
            FBoardLink->ClearBoard();
        } catch (const std::exception&) {
            // The port has gone; there is no board to blank.
        }
    }
    WriteSettings();
    return true;
}

void BoardWindow::closeEvent(QCloseEvent* event) {
    // The window has no close button; a window manager that draws one anyway
    // (or Alt+F4) must not blank the board and end the LED feed for the rest
    // of the run. Only the program's own close goes on.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    if (FormCloseQuery()) {
        event->accept();
        return;
    }
    event->ignore();
    // Refused while a board command of the display thread is in hand.
    QTimer::singleShot(10, this, [this] { close(); });
}

// --- View

void BoardWindow::SetZoom(int32_t percent) {
    if (percent == FZoom)
        return;
    FZoom = percent;
    FDotLook->SetZoom(percent);
    FitWindowToMatrix();
    FPanel4->setText(QStringLiteral("Zoom: %1%").arg(FZoom));
}

void BoardWindow::actViewZoomInExecute(QAction* sender) {
    const std::optional<int32_t> next =
        sender == FActViewZoomIn ? ZoomInStep(FZoom) : ZoomOutStep(FZoom);
    if (next)
        SetZoom(*next);
    else
        Beep();
}

void BoardWindow::pmShowStatusBarClick() {
    // The action has already toggled its check mark.
    SetStatusBarVisible(FPmShowStatusBar->isChecked());
}

void BoardWindow::SetStatusBarVisible(bool value) {
    if (value == FStatusBarVisible)
        return;
    FStatusBarVisible = value;
    FPmShowStatusBar->setChecked(value);
    FPanel1->setVisible(value);
    const int change = value ? FPanel1->height() : -FPanel1->height();
    resize(width(), height() + change);
}

void BoardWindow::FitWindowToMatrix() {
    const QSize screen = PrimaryScreenSize();
    FitInput in;
    in.ViewWidth = FMatrix->width();
    in.ViewHeight = FMatrix->height();
    in.Frame = 2 * (FPanel2->frameWidth() + FrameBorderWidth);
    in.StatusBarVisible = FStatusBarVisible;
    in.StatusBarHeight = FPanel1->height();
    in.ScreenWidth = screen.width();
    in.ScreenHeight = screen.height();
    const QRect frame = frameGeometry();
    in.Left = frame.x();
    in.Top = frame.y();
    in.DecorationWidth = frame.width() - width();
    in.DecorationHeight = frame.height() - height();
    const FitResult r = ledboard::FitWindowToMatrix(in);
    resize(r.ClientWidth, r.ClientHeight);
    if (r.BoundsChanged) {
        move(r.Left, r.Top);
        resize(r.OuterWidth - in.DecorationWidth, r.OuterHeight - in.DecorationHeight);
    }
}

// --- Menu and the tool window's wishes

void BoardWindow::contextMenuEvent(QContextMenuEvent* event) {
    FPopupMenu1->popup(event->globalPos());
    event->accept();
}

void BoardWindow::AddContextAction(QAction* action) {
    // The tool window's items come first, in the order added, then a
    // separator and the window's own items.
    if (!FContextSeparator)
        FContextSeparator = FPopupMenu1->insertSeparator(FPmShowStatusBar);
    FPopupMenu1->insertAction(FContextSeparator, action);
}

void BoardWindow::SetStayOnTop(bool value) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == value)
        return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, value);
    if (wasVisible)
        show(); // changing the flags hides a window
}

// --- Helpers

void BoardWindow::ShowError(const std::string& message) {
    MessageDialog(FromWindows1250(message), QApplication::applicationName(), MessageType::mtError,
                  MsgDlgButton(mbOK), 0, this);
}

void BoardWindow::Beep() {
    if (OnBeep)
        OnBeep();
}

} // namespace ledboard
