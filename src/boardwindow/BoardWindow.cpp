#include "BoardWindow.h"
#include "Windows1250.h"

#include "DotAppearance.h"
#include "DotMatrixView.h"
#include "IniFile.h"
#include "MessageDialog.h"
#include "PortActivityLamp.h"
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
#include <QMenu>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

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
// How often, and how many times, the placement is looked at after the showing.
constexpr int PlacementCheckMs = 100;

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

// The band-aligned box around the bytes where `shown` differs from `frame`
// (both in band layout of the same size); empty when they are equal.
DotRect DifferingBands(const ByteBuffer& shown, const ByteBuffer& frame, int32_t rows) {
    int32_t firstBand = -1;
    int32_t lastBand = -1;
    int32_t top = rows;
    int32_t bottom = -1;
    const auto bands = static_cast<int32_t>(frame.size()) / rows;
    for (int32_t band = 0; band < bands; ++band)
        for (int32_t row = 0; row < rows; ++row) {
            const auto i = static_cast<std::size_t>(band * rows + row);
            if (shown[i] == frame[i])
                continue;
            if (firstBand < 0)
                firstBand = band;
            lastBand = band;
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    if (firstBand < 0)
        return {};
    return DotRect::FromCorners(firstBand * 8, top, (lastBand + 1) * 8, bottom + 1);
}

} // namespace

BoardWindow::BoardWindow(QWidget* owner) : BoardWindow(owner, IniFileName()) {}

BoardWindow::BoardWindow(QWidget* owner, const std::string& settingsFile)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FOwnEngine(std::make_unique<BoardEngine>(settingsFile)), FEngine(FOwnEngine.get()) {
    OnBeep = [] { QApplication::beep(); };
    FEngine->OnLog = [this](const std::string& message, LogPriority) {
        if (OnLog)
            OnLog(message);
    };
    FEngine->OnBeep = [this] { Beep(); };
    FormCreate();
    FEngine->SetErrorHook([this](const std::string& title, const std::string& message) {
        ShowError(title, message);
    });
}

BoardWindow::BoardWindow(QWidget* owner, BoardEngine& engine)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FEngine(&engine) {
    OnBeep = [] { QApplication::beep(); };
    // The engine's beeps (the board answering at start) sound through the
    // window; a headless run has none.
    FEngine->OnBeep = [this] { Beep(); };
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

    const BoardSettings& settings = FEngine->Settings();
    const QSize screen = PrimaryScreenSize();
    FPlacedCorner = QPoint(ClampWindowPos(settings.WindowX, screen.width()),
                           ClampWindowPos(settings.WindowY, screen.height()));
    move(FPlacedCorner);

    FPlacementCheck.setInterval(PlacementCheckMs);
    connect(&FPlacementCheck, &QTimer::timeout, this, &BoardWindow::CheckPlacement);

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
    WatchEngine();
}

void BoardWindow::WatchEngine() {
    connect(FEngine, &BoardEngine::FrameChanged, this, &BoardWindow::ShowFrame);
    connect(FEngine, &BoardEngine::LinkStateChanged, this, &BoardWindow::ShowLinkState);
    connect(FEngine, &BoardEngine::PortOpened, this, &BoardWindow::PortOpened);
    if (FEngine->ComPort().isOpen())
        PortOpened();
    ShowLinkState();
}

void BoardWindow::ShowFrame() {
    // Only the dots that changed, as one box: the view repaints that much,
    // once per drawing.
    const DotBitmap& frame = FEngine->Frame().Bitmap();
    const DotRect box = DifferingBands(FMatrix->Bitmap().Data(), frame.Data(), BoardRows);
    if (box.Empty())
        return;
    const auto x = static_cast<uint16_t>(box.X);
    const auto y = static_cast<uint16_t>(box.Y);
    const auto width = static_cast<uint16_t>(box.Width);
    const auto height = static_cast<uint16_t>(box.Height);
    std::vector<uint8_t> bits;
    frame.GetBits(bits, x, y, width, height);
    FMatrix->PutBits(bits, x, y, width, height);
}

void BoardWindow::ShowLinkState() {
    FPanel5->setText(FEngine->LinkStateLine());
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

BoardWindow::~BoardWindow() {
    WriteSettings();
    FEngine->OnBeep = nullptr;
    // The view refers to the dot appearance: it goes first.
    delete FMatrix;
    FMatrix = nullptr;
    FDotLook.reset();
    if (FOwnEngine)
        FOwnEngine->SetErrorHook(nullptr);
    FOwnEngine.reset();
}

BoardContent* BoardWindow::Content() const {
    return FEngine->Content();
}

QString BoardWindow::GetLEDPort() const {
    return QString::fromStdString(FEngine->PortName());
}

QString BoardWindow::PortPanelText() const {
    return FPanel3Caption->text();
}

QString BoardWindow::ZoomPanelText() const {
    return FPanel4->text();
}

void BoardWindow::WriteSettings() {
    if (!FOwnEngine)
        return;
    // Only what the window changed: hand edits made meanwhile stay.
    const std::string problem =
        ledboard::SettingsFile(FEngine->SettingsFile())
            .SaveChanges([this](IniFile& ini) { FEngine->Settings().WriteSettings(ini); },
                         [this](IniFile& ini) { WriteSettingsTo(ini); });
    if (!problem.empty())
        ShowError({}, problem);
}

void BoardWindow::WriteSettingsTo(IniFile& ini) const {
    BoardSettings values = FEngine->SettingsToSave();
    // The frame's corner, held on the screen: a window manager may have put
    // the title bar above the screen's top. A window that stands where the
    // settings put it keeps their values as they were read.
    const QPoint corner = frameGeometry().topLeft();
    const QSize screen = PrimaryScreenSize();
    if (corner != FPlacedCorner) {
        values.WindowX = SavedWindowPos(corner.x(), screen.width());
        values.WindowY = SavedWindowPos(corner.y(), screen.height());
    }
    // Never shown: keep the zoom that was read rather than the unset 0.
    values.Zoom = FActivated ? FZoom : values.Zoom;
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

void BoardWindow::CheckPlacement() {
    // The window manager decorates the window some time after the showing,
    // and may leave the client area, not the frame, at the corner: the
    // frame goes back there until it stands there decorated.
    const QRect frame = frameGeometry();
    const bool inPlace = frame.topLeft() == FPlacedCorner;
    if ((inPlace && frame != geometry()) || ++FPlacementChecks >= MaxPlacementChecks) {
        FPlacementCheck.stop();
        return;
    }
    if (!inPlace)
        move(FPlacedCorner);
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
    FMatrix->SetDotAppearance(FDotLook.get());
    ShowFrame();
    SetZoom(FEngine->Settings().Zoom);
    FPlacementPending = false;
    if (isVisible())
        FPlacementCheck.start();
    FEngine->Start();
}

void BoardWindow::PortOpened() {
    FPanel3Caption->setText(GetLEDPort() + QLatin1Char(':'));
    for (QWidget* w : {static_cast<QWidget*>(FTxLamp), static_cast<QWidget*>(FLblPortTX),
                       static_cast<QWidget*>(FRxLamp), static_cast<QWidget*>(FLblPortRX)})
        w->setEnabled(true);
    QSerialPort& port = FEngine->ComPort();
    connect(&port, &QSerialPort::bytesWritten, FTxLamp, &PortActivityLamp::Blink,
            Qt::UniqueConnection);
    connect(&port, &QSerialPort::readyRead, FRxLamp, &PortActivityLamp::Blink,
            Qt::UniqueConnection);
}

// --- Requests

void BoardWindow::WMUpdateDisplayBitmap(int32_t mask) {
    FEngine->UpdateDisplayBitmap(mask);
}

void BoardWindow::PostStartDisplayIdle() {
    FEngine->PostStartDisplayIdle();
}

void BoardWindow::PostSetDisplayTime() {
    FEngine->PostSetDisplayTime();
}

void BoardWindow::WMStartDisplayIdle() {
    FEngine->StartDisplayIdle();
}

void BoardWindow::WMSetDisplayTime() {
    FEngine->SetDisplayTime();
}

void BoardWindow::Timer1Timer() {
    FEngine->ClockTick();
}

// --- Closing

bool BoardWindow::FormCloseQuery() {
    if (!FEngine->Stop())
        return false;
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
    const QPoint corner = FPlacementPending ? FPlacedCorner : frame.topLeft();
    in.Left = corner.x();
    in.Top = corner.y();
    in.DecorationWidth = frame.width() - width();
    in.DecorationHeight = frame.height() - height();
    const FitResult r = ledboard::FitWindowToMatrix(in);
    resize(r.ClientWidth, r.ClientHeight);
    if (r.BoundsChanged) {
        move(r.Left, r.Top);
        resize(r.OuterWidth - in.DecorationWidth, r.OuterHeight - in.DecorationHeight);
    } else if (FPlacementPending) {
        // The resize went by the stale position and may have shifted the
        // frame by its decoration: the frame goes back to its corner.
        move(corner);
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

void BoardWindow::ShowError(const std::string& title, const std::string& message) {
    if (QuietMode()) {
        if (OnLog)
            OnLog(message);
        return;
    }
    OpenMessageBox(MessageType::mtError, title, message, this);
}

void BoardWindow::Beep() {
    if (OnBeep)
        OnBeep();
}

} // namespace ledboard
