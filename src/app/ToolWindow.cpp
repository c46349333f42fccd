/*
 * Runs the main window, which puts a form and a tray icon over the board service. Clicks go down
 * into the service's operations, while status text, notices, server errors and table changes come
 * back through callbacks that WatchService installs. The constructor builds the controls first and
 * starts the service after the callbacks are set, because those callbacks write to the controls.
 * The destructor shuts the service down while the window's values can still be saved, clears the
 * callbacks, then frees the board window and the service. Both ways of closing share FClosed, so
 * Closed is emitted once.
 */
#include "ToolWindow.h"

#include "BoardEngine.h"
#include "BoardWindow.h"
#include "CommandProtocol.h"
#include "IniFile.h"
#include "MessageDialog.h"
#include "ProgramText.h"
#include "QuietMode.h"
#include "StatusService.h"
#include "Utils.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

namespace ledboard {

namespace {

const int StatusBarHeight = 19;

// The caption goes 16 pixels above the edit, so y must leave that room inside the parent: an edit
// at y 32 gets a caption from 16 to 29, with a gap of 3 pixels.
QLineEdit* LabeledEdit(QWidget* parent, const char* label, int x, int y, int w, int h) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, w, h);
    auto* caption = new QLabel(QString::fromLatin1(label), parent);
    caption->setGeometry(x, y - 16, w, 13);
    caption->setBuddy(edit);
    return edit;
}

QPushButton* Button(QWidget* parent, const char* caption, int x, int y, int w = 75, int h = 25) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setGeometry(x, y, w, h);
    return button;
}

// A group box whose caption sits in the frame's top line, where the form's
// control positions expect the line; Qt's styles put the caption above the
// frame, and the line then crosses the controls at the top of the box.
class CaptionInFrameBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    // Paints the whole box without calling the base class, so the style's own frame and caption do
    // not appear. The order matters: lines first, then a filled patch that breaks them, then the
    // text on the patch.
    void paintEvent(QPaintEvent*) override {
        constexpr int CaptionLeft = 6;
        constexpr int CaptionPadding = 2;
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        // An etched line through the middle of the caption: a shadow line
        // with a light one just inside it.
        const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.adjusted(1, 1, 0, 0));
        // With no title there is nothing to cut out, and the top line runs through unbroken.
        if (title().isEmpty())
            return;
        const QRect caption(CaptionLeft, 0, metrics.horizontalAdvance(title()) + 2 * CaptionPadding,
                            metrics.height());
        // Erases both lines behind the caption; without it they would strike through the text.
        painter.fillRect(caption, palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter | Qt::TextShowMnemonic, title());
    }
};

QGroupBox* GroupBox(QWidget* parent, const char* caption, int x, int y, int w, int h) {
    auto* box = new CaptionInFrameBox(QString::fromLatin1(caption), parent);
    box->setGeometry(x, y, w, h);
    return box;
}

// A small board: dark face with red dots, enough to find it in the tray.
QIcon BoardIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x40, 0x0F, 0x0F));
        painter.setPen(Qt::NoPen);
        // The face takes the middle 60 percent of the height: at size 16 it starts at 3.2 and is
        // 9.6 high, with corners of radius 2.
        painter.drawRoundedRect(QRectF(0, size * 0.2, size, size * 0.6), size / 8.0, size / 8.0);
        painter.setBrush(QColor(0xFF, 0x20, 0x20));
        // At size 16 the pitch is 4, which puts the dot centres at x 2, 6, 10 and 14 and at y 6
        // and 10, each with a radius of 1.4.
        const double pitch = size / 4.0;
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 2; ++row)
                painter.drawEllipse(
                    QPointF(pitch * (column + 0.5), size * 0.2 + pitch * (row + 0.7)), pitch * 0.35,
                    pitch * 0.35);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

ToolWindowSetup ToolWindowSetup::ForThisProgram() {
    ToolWindowSetup setup;
    // The qualifier is needed: inside this struct the plain name finds the member ExecutablePath
    // before the function.
    setup.ExecutablePath = ledboard::ExecutablePath();
    setup.Service.SettingsFileName = IniFileName();
    setup.Service.LogFileName = ExecutablePathWithExtension(".log");
    // QuietMode() is asked again at each call, so an override set after this setup was made still
    // counts.
    setup.Quiet = [] { return QuietMode(); };
    return setup;
}

ToolWindow::ToolWindow(ToolWindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FSetup(std::move(setup)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tool window"));
    // Must come before WatchService and LoadSettings, which use the labels, the timers and the
    // spin box created here.
    CreateControls();

    FService = std::make_unique<BoardService>(FSetup.Service, this);
    IdTCPServer1 = &FService->Server();
    WatchService();

    // The board window: a view of the service's engine.
    if (BoardEngine* engine = FService->Engine())
        Board = new BoardWindow(this, *engine);

    // Runs before Start, so that OnUseTable already answers with the stored table number and not
    // with the 1 that CreateControls puts in the spin box.
    LoadSettings();
    ShowTableStatus();
    FService->Start();

    // Where there is no notification area the tool window stays reachable:
    // it does not hide by itself, and the board window's menu can show it.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && Board)
        Board->AddContextAction(mmiRestore);
}

// Each callback captures this window, so the destructor has to clear them before the window's
// controls go. The service's byte strings pass through FromProgramText before a label shows them.
void ToolWindow::WatchService() {
    FService->OnStatusText = [this](const std::string& text) {
        StatusText1->setText(FromProgramText(text));
    };
    FService->OnUseTable = [this] { return seUseTable->value(); };
    // A timer already running is left alone. Restarting it would put the hint off for as long as
    // changes keep coming; this way it follows 200 ms after the first change of a burst.
    FService->OnTableStatusChanged = [this] {
        if (!FHintTimer->isActive())
            FHintTimer->start();
    };
    FService->OnNotice = [this](BoardService::NoticeKind kind, const std::string& title,
                                const std::string& message) { ShowNotice(kind, title, message); };
    FService->OnServerError = [this](const std::string& message) {
        if (!Quiet())
            ShowExceptionBox(message);
    };
    // The engine may be null, in which case the link label stays empty. Passing this window as the
    // context ends the connection when the window is destroyed.
    if (BoardEngine* engine = FService->Engine())
        connect(engine, &BoardEngine::LinkStateChanged, this,
                [this, engine] { LinkStateText1->setText(engine->LinkStateLine()); });
}

ToolWindow::~ToolWindow() {
    // A pending automatic hide must not fire while the window is being taken apart.
    Timer1->stop();
    // One replacement of the whole settings file, the board window's
    // position and zoom included.
    FService->Shutdown(true, [this](IniFile& ini) {
        // Position and table number are read here, inside Shutdown, so the controls must still
        // exist at that point; Qt deletes them later, in the base class destructor.
        GeneralSettings::Save(ini, x(), y(), seUseTable->value());
        if (Board)
            Board->WriteSettingsTo(ini);
    });
    FService->OnStatusText = nullptr;
    FService->OnUseTable = nullptr;
    FService->OnTableStatusChanged = nullptr;
    FService->OnNotice = nullptr;
    FService->OnServerError = nullptr;
    // The board window (a view) goes before the engine it shows.
    delete Board;
    Board = nullptr;
    // The service is freed explicitly after the board window. IdTCPServer1 belongs to the service
    // and must not be used from here on.
    FService.reset();
}

// Places the controls at fixed pixel positions, relative to the group box or window that is their
// parent. The parents own them, so nothing here is deleted by hand.
void ToolWindow::CreateControls() {
    // Tahoma 8 pt where it exists; elsewhere a condensed face of about its
    // width, so that the captions fit the form's fixed places.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Nimbus Sans Narrow")});
    // A size of 8 pt at 96 dpi is 8 * 96 / 72 = 10.67 pixels, rounded to 11. Giving it in pixels
    // keeps the text from outgrowing the fixed positions on a screen with another dpi.
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(509, 230);

    GroupBox1 = GroupBox(this, "Jobs", 8, 8, 241, 146);
    edtBusNo = LabeledEdit(GroupBox1, "BusNo", 3, 32, 65, 21);
    rgAction = GroupBox(GroupBox1, "Actions", 73, 7, 131, 62);
    rgActionItems = new QButtonGroup(this);
    // The position in this array becomes the button's id, and btnSetJobClick passes that id on as
    // the action number. Reordering the captions would change what is sent.
    const char* const actions[] = {"No action", "MoveToReadyList", "EraseFromReadyList"};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(QString::fromLatin1(actions[i]), rgAction);
        // The items sit at y 14, 29 and 44, so the last one ends at 59, just inside the box height
        // of 62.
        item->setGeometry(6, 14 + i * 15, 122, 15);
        rgActionItems->addButton(item, i);
    }
    // One item is checked from the start and the group is exclusive, so checkedId() yields 0 to 2
    // and not the -1 of a group without a choice.
    rgActionItems->button(0)->setChecked(true);
    edtJob1 = LabeledEdit(GroupBox1, "Job1", 3, 72, 153, 21);
    edtJob2 = LabeledEdit(GroupBox1, "Job2", 3, 113, 153, 21);
    btnSetJob = Button(GroupBox1, "Set", 162, 118);

    GroupBox2 = GroupBox(this, "Read list", 255, 8, 154, 93);
    chbInverseReadyList = new QCheckBox(QStringLiteral("Inverse"), GroupBox2);
    chbInverseReadyList->setGeometry(3, 20, 62, 17);
    btnSetReadyList = Button(GroupBox2, "Set", 71, 16);
    edtReadyList = LabeledEdit(GroupBox2, "Ready list", 3, 61, 143, 21);

    GroupBox3 = GroupBox(this, "Queue List", 255, 104, 154, 89);
    btnSetQueueList = Button(GroupBox3, "Set", 76, 22);
    edtQueueList = LabeledEdit(GroupBox3, "Queue list", 3, 53, 143, 21);

    GroupBox4 = GroupBox(this, "Time", 8, 160, 241, 45);
    btnShow = Button(GroupBox4, "Show", 3, 15);
    btnSync = Button(GroupBox4, "Synchronize", 84, 15);
    btnClear = Button(GroupBox4, "Clear", 162, 15);

    GroupBox5 = GroupBox(this, "All regions", 415, 8, 85, 40);
    chbRefreshAll = new QCheckBox(QStringLiteral("Refresh all"), GroupBox5);
    chbRefreshAll->setGeometry(3, 16, 79, 17);

    GroupBox6 = GroupBox(this, "TableNr", 415, 54, 85, 47);
    seUseTable = new QSpinBox(GroupBox6);
    seUseTable->setGeometry(3, 18, 62, 22);
    // The range is set before any value, since a spin box forces values into its current range.
    seUseTable->setRange(GeneralSettings::MinTable, GeneralSettings::MaxTable);
    seUseTable->setValue(1);

    btnHide = Button(this, "Hide", 428, 180, 73, 25);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // The bar is placed by hand because the window has no layout: at a height of 230 its top is at
    // 211, below the lowest group box, which ends at 205.
    StatusBar1->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
    StatusText1 = new QLabel(StatusBar1);
    StatusBar1->addWidget(StatusText1, 1);
    LinkStateText1 = new QLabel(StatusBar1);
    StatusBar1->addPermanentWidget(LinkStateText1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    // Created here but started by LoadSettings, and only when the tool window is to hide itself.
    Timer1->setSingleShot(true);
    FHintTimer = new QTimer(this);
    FHintTimer->setInterval(200);
    FHintTimer->setSingleShot(true);
    connect(FHintTimer, &QTimer::timeout, this, &ToolWindow::ShowTableStatus);

    // One menu serves both the right click in this window and the tray icon, so the check mark of
    // Stay On Top is the same in both.
    PopupMenu1 = new QMenu(this);
    mmiStayOnTop = PopupMenu1->addAction(QStringLiteral("Stay On Top"));
    mmiStayOnTop->setCheckable(true);
    mmiHide = PopupMenu1->addAction(QStringLiteral("Hide Tool Window"));
    mmiRestore = PopupMenu1->addAction(QStringLiteral("Show Tool Window"));
    mmiClose = PopupMenu1->addAction(QStringLiteral("Close"));
    // With this policy a right click emits customContextMenuRequested. Its position is relative to
    // the window, hence mapToGlobal, and popup returns at once without waiting for a choice.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    connect(btnSetJob, &QPushButton::clicked, this, &ToolWindow::btnSetJobClick);
    connect(btnSetReadyList, &QPushButton::clicked, this, &ToolWindow::btnSetReadyListClick);
    connect(btnSetQueueList, &QPushButton::clicked, this, &ToolWindow::btnSetQueueListClick);
    connect(btnShow, &QPushButton::clicked, this, &ToolWindow::btnShowClick);
    connect(btnSync, &QPushButton::clicked, this, &ToolWindow::btnSyncClick);
    connect(btnClear, &QPushButton::clicked, this, &ToolWindow::btnClearClick);
    connect(btnHide, &QPushButton::clicked, this, &ToolWindow::btnHideClick);
    connect(Timer1, &QTimer::timeout, this, &ToolWindow::Timer1Timer);
    // The triggered signal follows a user's choice but not a call of setChecked, and the check
    // mark has already changed when it arrives.
    connect(mmiStayOnTop, &QAction::triggered, this, &ToolWindow::mmiStayOnTopClick);
    connect(mmiHide, &QAction::triggered, this, &ToolWindow::mmiHideClick);
    connect(mmiRestore, &QAction::triggered, this, &ToolWindow::mmiRestoreClick);
    connect(mmiClose, &QAction::triggered, this, &ToolWindow::mmiCloseClick);
}

// TrayIcon1 stays null where there is no notification area, so code that uses it has to test it.
// The tool tip is composed once, from the settings as they are now.
void ToolWindow::CreateTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    TrayIcon1 = new QSystemTrayIcon(BoardIcon(), this);
    TrayIcon1->setContextMenu(PopupMenu1);
    TrayIcon1->setToolTip(FromProgramText(FService->Settings().TrayHint(FSetup.ExecutablePath)));
    TrayIcon1->show();
}

// Applies the stored settings to the window. Hiding is left to Timer1 because the caller shows the
// window after the constructor returns, which would undo a hide made here; that first showing also
// brings up the board window through showEvent.
void ToolWindow::LoadSettings() {
    const GeneralSettings& settings = FService->Settings();
    move(settings.ToolWindowXPos, settings.ToolWindowYPos);
    setWindowIcon(BoardIcon());
    CreateTrayIcon();
    seUseTable->setValue(settings.UseTable);
    // Without a notification area a hidden tool window could not be found.
    if (settings.HideToolWindow && QSystemTrayIcon::isSystemTrayAvailable())
        Timer1->start();
}

bool ToolWindow::Quiet() const {
    // An empty function counts as not quiet; calling it untested would throw
    // std::bad_function_call.
    return FSetup.Quiet && FSetup.Quiet();
}

void ToolWindow::ShowNotice(BoardService::NoticeKind kind, const std::string& title,
                            const std::string& message) {
    if (Quiet())
        return; // logged by the service
    // Any kind other than Information is shown as an error.
    OpenMessageBox(kind == BoardService::NoticeKind::Information ? MessageType::mtInformation
                                                                 : MessageType::mtError,
                   title, message, this);
}

QMessageBox* ToolWindow::ExceptionBox() const {
    // Null before the first error, and null again once a closed box has been deleted, because the
    // QPointer follows the object's life. Callers should not keep the pointer.
    return FExceptionBox;
}

QString ToolWindow::StatusText() const {
    return StatusText1->text();
}

QString ToolWindow::LinkStateText() const {
    return LinkStateText1->text();
}

void ToolWindow::ShowTableStatus() {
    QString hint = FromProgramText(FService->TableStatus().HintText());
    // Qt breaks tool tip lines at a plain LF, so CR LF pairs are reduced first; trimming then
    // drops the line break left at the end.
    hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    StatusBar1->setToolTip(hint.trimmed());
}

void ToolWindow::LogEvent(const std::string& message) {
    FService->LogEvent(message);
}

void ToolWindow::HandleCommandLine(const std::string& line) {
    FService->HandleCommandLine(line);
}

// Operations.

void ToolWindow::ShowJob(int32_t busNo, const std::string& job1, const std::string& job2,
                         int32_t action, bool refreshAll) {
    // Nothing is caught in this or the other operations: an exception reaches the caller, which is
    // why the button handlers wrap them in Guarded.
    FService->Operations().ShowJob(busNo, job1, job2, action, refreshAll);
}

void ToolWindow::ShowQueueList(const std::string& text, bool refreshAll) {
    FService->Operations().ShowQueueList(text, refreshAll);
}

void ToolWindow::ShowReadyList(const std::string& commaText, bool inverse, bool refreshAll) {
    FService->Operations().ShowReadyList(commaText, inverse, refreshAll);
}

void ToolWindow::ClearTable() {
    FService->Operations().ClearTable();
}
void ToolWindow::StartDisplayIdle() {
    FService->Operations().StartDisplayIdle();
}
void ToolWindow::SetDisplayTime() {
    FService->Operations().SetDisplayTime();
}

// Buttons.

template <typename F> void ToolWindow::Guarded(F&& operation) {
    // An exception must not leave a slot, since Qt does not support one passing through its event
    // loop. The arguments are built inside the operation too, so an error while converting a field
    // is caught as well.
    try {
        operation();
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

void ToolWindow::btnSetJobClick() {
    Guarded([this] {
        // When ReadNumberField yields no number, the bus number sent is 0 and no error is shown.
        ShowJob(ReadNumberField(ToProgramText(edtBusNo->text())).value_or(0),
                ToProgramText(edtJob1->text()), ToProgramText(edtJob2->text()),
                rgActionItems->checkedId(), chbRefreshAll->isChecked());
    });
}

void ToolWindow::btnSetReadyListClick() {
    // Typed by hand, the list is not checked first: the model's own error
    // shows in the error box.
    Guarded([this] {
        ShowReadyList(ToProgramText(edtReadyList->text()), chbInverseReadyList->isChecked(),
                      chbRefreshAll->isChecked());
    });
}

void ToolWindow::btnSetQueueListClick() {
    Guarded(
        [this] { ShowQueueList(ToProgramText(edtQueueList->text()), chbRefreshAll->isChecked()); });
}

void ToolWindow::btnShowClick() {
    Guarded([this] { StartDisplayIdle(); });
}

void ToolWindow::btnSyncClick() {
    Guarded([this] { SetDisplayTime(); });
}

void ToolWindow::btnClearClick() {
    Guarded([this] { ClearTable(); });
}

void ToolWindow::btnHideClick() {
    mmiHideClick();
}

// Window and tray.

void ToolWindow::FormActivate() {
    // Reached from activation, showing and restoring, often several times in a row; the visibility
    // test makes the repeats do nothing. Board is null when the service has no engine.
    if (Board && !Board->isVisible())
        Board->show();
}

void ToolWindow::Timer1Timer() {
    // Timer1 is single shot, so this matters when the public handler is called directly while the
    // timer is still pending.
    Timer1->stop();
    mmiHideClick();
}

void ToolWindow::mmiStayOnTopClick() {
    const bool onTop = mmiStayOnTop->isChecked();
    // Has to be read before the flag changes, because setWindowFlag hides the window. A window
    // that was already hidden then stays hidden.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show(); // changing the flags hides a window
    if (Board)
        Board->SetStayOnTop(onTop);
}

void ToolWindow::mmiHideClick() {
    // Hiding is not closing: no close event is sent, so the command server keeps serving.
    hide();
}

void ToolWindow::mmiRestoreClick() {
    showNormal();
    raise();
    activateWindow();
    // Called directly because a window that is already visible and active gets neither a show
    // event nor an activation change, and the board window would stay hidden.
    FormActivate();
}

void ToolWindow::mmiCloseClick() {
    // Normally closeEvent runs inside this call and sets FClosed. If it did not, the block below
    // does the same work, so the server stops and Closed goes out either way.
    close();
    // A hidden window closes all the same.
    if (!FClosed) {
        IdTCPServer1->Stop();
        FClosed = true;
        emit Closed();
    }
}

void ToolWindow::closeEvent(QCloseEvent* event) {
    // FormClose: the server stops listening and drops its connections.
    IdTCPServer1->Stop();
    event->accept();
    // A further close stops the server again but emits nothing, so listeners hear of the end once.
    if (!FClosed) {
        FClosed = true;
        emit Closed();
    }
}

void ToolWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActivationChange arrives on losing the activation too; isActiveWindow() lets only the gain
    // through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void ToolWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a window manager nothing activates the window: showing it is
    // taken as its activation as well.
    FormActivate();
}

void ToolWindow::ShowExceptionBox(const std::string& message) {
    // One box, never modal: serving goes on while it is open, and a burst
    // of errors updates it instead of piling up boxes.
    if (!FExceptionBox) {
        FExceptionBox = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Exception"), QString(),
                                        QMessageBox::Ok, this);
        // Closing the box deletes it, which turns the QPointer FExceptionBox null, and the next
        // error then creates a new one.
        FExceptionBox->setAttribute(Qt::WA_DeleteOnClose);
        FExceptionBox->setWindowModality(Qt::NonModal);
        KeepAboveWindows(*FExceptionBox);
    }
    FExceptionBox->setText(FromProgramText(message));
    FExceptionBox->show();
    FExceptionBox->raise(); // a new error brings the open box forward
}

void ToolWindow::ShowError(const std::exception& error) {
    // Quiet() is not asked here, unlike in ShowNotice: an error of a button's operation is shown
    // in quiet mode too.
    OpenMessageBox(MessageType::mtError, {}, error.what(), this);
}

} // namespace ledboard
