#include "ToolWindow.h"

#include "BoardContent.h"
#include "BoardLink.h"
#include "BoardWindow.h"
#include "CommandProtocol.h"
#include "DotMatrixView.h"
#include "IniFile.h"
#include "LimitedLog.h"
#include "MessageDialog.h"
#include "ProgramText.h"
#include "QuietMode.h"
#include "SettingsFile.h"
#include "StatusService.h"
#include "UpdateRing.h"
#include "Utils.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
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
#include <chrono>
#include <cstdio>

namespace ledboard {

namespace {

// A client that reconnects without end must not fill the log.
constexpr int RefusalsLoggedPerInterval = 10;
constexpr std::chrono::minutes RefusalLogInterval{1};

// The board window's three requests, as the operations use them.
class BoardWindowRequests : public BoardRequests {
public:
    explicit BoardWindowRequests(BoardWindow& board) : FBoard(board) {}
    BoardContent* Content() override { return FBoard.Content(); }
    void UpdateDisplayBitmap(int32_t mask) override { FBoard.WMUpdateDisplayBitmap(mask); }
    void StartDisplayIdle() override { FBoard.PostStartDisplayIdle(); }
    void SetDisplayTime() override { FBoard.PostSetDisplayTime(); }

private:
    BoardWindow& FBoard;
};

// Stands in when the board window could not be created: every operation
// reports that, so a command line shows up in the log as a failure.
class NoBoard : public CommandOperations {
public:
    void ShowJob(int32_t, const std::string&, const std::string&, int32_t, bool) override {
        Fail();
    }
    void ShowQueueList(const std::string&, bool) override { Fail(); }
    void ShowReadyList(const std::string&, bool, bool) override { Fail(); }
    void ClearTable() override { Fail(); }
    void StartDisplayIdle() override { Fail(); }
    void SetDisplayTime() override { Fail(); }

private:
    [[noreturn]] static void Fail() { throw BoardError("The board window is not available"); }
};

const int StatusBarHeight = 19;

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
        if (title().isEmpty())
            return;
        const QRect caption(CaptionLeft, 0, metrics.horizontalAdvance(title()) + 2 * CaptionPadding,
                            metrics.height());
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
        painter.drawRoundedRect(QRectF(0, size * 0.2, size, size * 0.6), size / 8.0, size / 8.0);
        painter.setBrush(QColor(0xFF, 0x20, 0x20));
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
    setup.ExecutablePath = ledboard::ExecutablePath();
    setup.SettingsFileName = IniFileName();
    setup.LogFileName = ExecutablePathWithExtension(".log");
    setup.Quiet = [] { return QuietMode(); };
    return setup;
}

ToolWindow::ToolWindow(ToolWindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FSetup(std::move(setup)),
      FStatus(std::make_unique<StatusService>()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tool window"));
    CreateControls();

    IdTCPServer1 = new CommandServer(this);
    IdTCPServer1->OnConnect = [this] { IdTCPServer1Connect(); };
    IdTCPServer1->OnDisconnect = [this] { IdTCPServer1Disconnect(); };
    IdTCPServer1->OnLine = [this](const std::string& line) {
        HandleCommandLine(ClientLineToProgramText(line, FClientEncoding));
    };
    IdTCPServer1->OnException = [this](const std::string& m) { IdTCPServer1Exception(m); };
    IdTCPServer1->OnListenException = [this](const std::string& m) {
        IdTCPServer1ListenException(m);
    };
    FRefusalLog = new LimitedLog([this](const std::string& line) { LogEvent(line); },
                                 "Refused connections not logged: ", RefusalsLoggedPerInterval,
                                 RefusalLogInterval, this);
    IdTCPServer1->OnRefused = [this](const std::string& m) { FRefusalLog->Log(m); };
    IdTCPServer1->OnLog = [this](const std::string& m) { LogEvent(m); };
    // Until the board window's first activation has attached the preview,
    // the model cannot draw: a line handled then would change the model
    // without reaching the preview or the board. Such lines wait.
    IdTCPServer1->CanHandle = [this] {
        return !Board || !FShownOnce || Board->Content()->Matrix != nullptr;
    };

    // What the layer below reports (a missing layout file) shows as a box,
    // or, in quiet mode, as a log line (kept until the log is open).
    SetInformationHook([this](const std::string& title, const std::string& message) {
        if (Quiet()) {
            LogEvent(title + " - " + message);
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Information, FromProgramText(title),
                                    FromProgramText(message), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        KeepAboveWindows(*box);
        box->open();
    });

    // B1: the board window, with everything it builds.
    if (FSetup.Operations) {
        FOperations = FSetup.Operations;
    } else {
        try {
            Board = new BoardWindow(this, FSetup.SettingsFileName);
            Board->SavesOwnSettings = false; // saved with the tool window's
            // The display thread's fatal error reaches the log.
            Board->OnLog = [this](const std::string& message) { LogEvent(message); };
            Board->OnLinkStateChanged = [this](const QString& text) {
                LinkStateText1->setText(text);
            };
            FBoardRequests = std::make_unique<BoardWindowRequests>(*Board);
            FOwnOperations = std::make_unique<BoardCommands>(*FBoardRequests);
        } catch (const std::exception& error) {
            FOwnOperations = std::make_unique<NoBoard>();
            ShowError(error);
        }
        FOperations = FOwnOperations.get();
    }
    FDispatcher = std::make_unique<CommandDispatcher>(*this, *FOperations);
    FeedStatus();

    // B2 .. B3
    LoadSettings();
    UpdateTableStatus(1, "");
    ApplyClientSettings();

    // B4: a port that cannot be bound leaves the program without a server,
    // but the log still opens and records why.
    std::string listenError;
    try {
        IdTCPServer1->Listen(FSettings.Port, ListenAddressFromText(FSettings.ListenAddress));
    } catch (const std::exception& error) {
        listenError = error.what();
    }

    // B5 .. B6
    LogStream.SetSizeLimit(FSettings.LogSizeLimit);
    try {
        LogStream.Open(FSetup.LogFileName);
    } catch (const std::exception& error) {
        ShowError(error);
    }
    LogEvent("*** Program started ***");
    LogStream.WriteKept();
    if (!listenError.empty())
        IdTCPServer1ListenException(listenError);
    StartStatusServer();

    // Where there is no notification area the tool window stays reachable:
    // it does not hide by itself, and the board window's menu can show it.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && Board)
        Board->AddContextAction(mmiRestore);
}

ToolWindow::~ToolWindow() {
    FStatus->Stop();
    // No line may be handled any more while the window goes away.
    IdTCPServer1->OnLine = nullptr;
    IdTCPServer1->OnException = nullptr;
    IdTCPServer1->OnConnect = nullptr;
    IdTCPServer1->OnDisconnect = nullptr;
    IdTCPServer1->OnListenException = nullptr;
    IdTCPServer1->CanHandle = nullptr;
    IdTCPServer1->OnRefused = nullptr;
    IdTCPServer1->OnLog = nullptr;
    IdTCPServer1->Stop();
    Timer1->stop();

    SaveSettings();
    FRefusalLog->Flush();
    LogStream.ReportAllLeftOut();
    LogEvent("*** Program stopped ***");
    LogStream.Close();
    SetInformationHook(nullptr);

    // The board window goes after the tool window's own steps.
    FOwnOperations.reset();
    FBoardRequests.reset();
    delete Board;
    Board = nullptr;
}

void ToolWindow::CreateControls() {
    // Tahoma 8 pt where it exists; elsewhere a condensed face of about its
    // width, so that the captions fit the form's fixed places.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Nimbus Sans Narrow")});
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(509, 230);

    GroupBox1 = GroupBox(this, "Jobs", 8, 8, 241, 146);
    edtBusNo = LabeledEdit(GroupBox1, "BusNo", 3, 32, 65, 21);
    rgAction = GroupBox(GroupBox1, "Actions", 73, 7, 131, 62);
    rgActionItems = new QButtonGroup(this);
    const char* const actions[] = {"No action", "MoveToReadyList", "EraseFromReadyList"};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(QString::fromLatin1(actions[i]), rgAction);
        item->setGeometry(6, 14 + i * 15, 122, 15);
        rgActionItems->addButton(item, i);
    }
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
    seUseTable->setRange(ToolWindowSettings::MinTable, ToolWindowSettings::MaxTable);
    seUseTable->setValue(1);

    btnHide = Button(this, "Hide", 428, 180, 73, 25);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
    StatusText1 = new QLabel(StatusBar1);
    StatusBar1->addWidget(StatusText1, 1);
    LinkStateText1 = new QLabel(StatusBar1);
    StatusBar1->addPermanentWidget(LinkStateText1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    Timer1->setSingleShot(true);

    PopupMenu1 = new QMenu(this);
    mmiStayOnTop = PopupMenu1->addAction(QStringLiteral("Stay On Top"));
    mmiStayOnTop->setCheckable(true);
    mmiHide = PopupMenu1->addAction(QStringLiteral("Hide Tool Window"));
    mmiRestore = PopupMenu1->addAction(QStringLiteral("Show Tool Window"));
    mmiClose = PopupMenu1->addAction(QStringLiteral("Close"));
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
    connect(mmiStayOnTop, &QAction::triggered, this, &ToolWindow::mmiStayOnTopClick);
    connect(mmiHide, &QAction::triggered, this, &ToolWindow::mmiHideClick);
    connect(mmiRestore, &QAction::triggered, this, &ToolWindow::mmiRestoreClick);
    connect(mmiClose, &QAction::triggered, this, &ToolWindow::mmiCloseClick);
}

void ToolWindow::CreateTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    TrayIcon1 = new QSystemTrayIcon(BoardIcon(), this);
    TrayIcon1->setContextMenu(PopupMenu1);
    TrayIcon1->setToolTip(FromProgramText(FSettings.TrayHint(FSetup.ExecutablePath)));
    TrayIcon1->show();
}

void ToolWindow::LoadSettings() {
    try {
        FSettings.Load(IniFile(FSetup.SettingsFileName));
    } catch (const std::exception& error) {
        // An unreadable settings file gives the defaults.
        std::fprintf(stderr, "%s\n", error.what());
        FSettings = ToolWindowSettings();
    }
    move(FSettings.ToolWindowXPos, FSettings.ToolWindowYPos);
    setWindowIcon(BoardIcon());
    CreateTrayIcon();
    seUseTable->setValue(FSettings.UseTable);
    // Without a notification area a hidden tool window could not be found.
    if (FSettings.HideToolWindow && QSystemTrayIcon::isSystemTrayAvailable())
        Timer1->start();
}

void ToolWindow::ApplyClientSettings() {
    std::vector<std::string> rejected;
    IdTCPServer1->SetAllowList(ClientAllowList::FromText(FSettings.AllowFrom, &rejected));
    for (const std::string& entry : rejected)
        LogEvent("AllowFrom: '" + entry + "' is no address or network, no client is let in by it");
    IdTCPServer1->SetMaxConnections(FSettings.MaxConnections);
    const std::string& name = FSettings.ClientEncoding;
    const auto encoding = ClientEncodingFromName(name.empty() ? "windows-1250" : name);
    if (!encoding)
        LogEvent("ClientEncoding: '" + name + "' is unknown, windows-1250 is used");
    FClientEncoding = encoding.value_or(ClientEncoding::Windows1250);
}

void ToolWindow::SaveSettings() {
    // One replacement of the whole file at exit, the board window's values
    // included: a kill at any moment leaves the old file or the new one.
    const std::string problem = SettingsFile(FSetup.SettingsFileName).Update([this](IniFile& ini) {
        ToolWindowSettings::Save(ini, x(), y(), seUseTable->value());
        if (Board)
            Board->WriteSettingsTo(ini);
    });
    if (!problem.empty())
        LogEvent(problem);
}

bool ToolWindow::Quiet() const {
    return FSetup.Quiet && FSetup.Quiet();
}

QMessageBox* ToolWindow::ExceptionBox() const {
    return FExceptionBox;
}

QString ToolWindow::StatusText() const {
    return StatusText1->text();
}

QString ToolWindow::LinkStateText() const {
    return LinkStateText1->text();
}

void ToolWindow::SetStatusText(const std::string& text) {
    StatusText1->setText(FromProgramText(text));
}

int32_t ToolWindow::UseTable() const {
    return seUseTable->value();
}

void ToolWindow::UpdateTableStatus(int32_t table, const std::string& line) {
    const std::string now = FStatusClock.TimeText();
    if (!TableStatus.Update(table, line, now))
        return;
    QString hint = FromProgramText(TableStatus.HintText());
    hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    StatusBar1->setToolTip(hint.trimmed());
}

void ToolWindow::LogEvent(const std::string& message) {
    // Lines caused by a client are limited per connection and kind (the
    // text before " - "), so that a flooding client cannot fill the log.
    const uint64_t connection = IdTCPServer1 ? IdTCPServer1->CurrentConnection() : 0;
    if (connection != 0)
        LogStream.LogLimited(message.substr(0, message.find(" - ")), message, connection);
    else
        LogStream.LogEvent(message);
    FStatus->Feed().NoteLog(message);
}

void ToolWindow::HandleCommandLine(const std::string& line) {
    StatusFeed& feed = FStatus->Feed();
    feed.NoteLine(line);
    const bool draws = StatusFeed::Draws(StatusFeed::LineKind(line));
    QElapsedTimer clock;
    clock.start();
    FDispatcher->Dispatch(line);
    if (draws)
        feed.NoteRender(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    FStatus->Changed();
}

void ToolWindow::FeedStatus() {
    StatusFeed& feed = FStatus->Feed();
    feed.ServedTable = [this] { return seUseTable->value(); };
    feed.OpenConnections = [this] { return IdTCPServer1->ConnectionCount(); };
    feed.RingCapacity = UpdateRing::SlotCount - 1;
    if (!Board)
        return;
    feed.Frame = [this] { return &Board->Matrix()->Bitmap().Data(); };
    feed.IdleMode = [this] { return Board->IdleMode(); };
    feed.Driven = [this] { return Board->LEDEnabled(); };
    feed.PortName = [this] { return Board->Settings().LEDPortName; };
    feed.PortOpen = [this] { return Board->ComPort().isOpen(); };
    feed.LinkState = [this] {
        return std::string(ledboard::LinkStateText(Board->CurrentLinkState()));
    };
    feed.Link = [this]() -> const BoardLink* { return Board->Link(); };
    feed.Reopens = [this] { return Board->PortReopens(); };
    feed.RingFill = [this] { return Board->Ring().WaitingCount(); };
}

void ToolWindow::StartStatusServer() {
    StatusSettings settings;
    try {
        settings.Load(IniFile(FSetup.SettingsFileName));
    } catch (const std::exception&) {
        // An unreadable settings file has been reported by LoadSettings.
    }
    if (FSetup.StatusPort >= 0)
        settings.Port = FSetup.StatusPort;
    FStatus->Start(settings, [this](const std::string& message) { LogEvent(message); });
}

// Operations.

void ToolWindow::ShowJob(int32_t busNo, const std::string& job1, const std::string& job2,
                         int32_t action, bool refreshAll) {
    FOperations->ShowJob(busNo, job1, job2, action, refreshAll);
}

void ToolWindow::ShowQueueList(const std::string& text, bool refreshAll) {
    FOperations->ShowQueueList(text, refreshAll);
}

void ToolWindow::ShowReadyList(const std::string& commaText, bool inverse, bool refreshAll) {
    FOperations->ShowReadyList(commaText, inverse, refreshAll);
}

void ToolWindow::ClearTable() {
    FOperations->ClearTable();
}
void ToolWindow::StartDisplayIdle() {
    FOperations->StartDisplayIdle();
}
void ToolWindow::SetDisplayTime() {
    FOperations->SetDisplayTime();
}

// Buttons.

template <typename F> void ToolWindow::Guarded(F&& operation) {
    try {
        operation();
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

void ToolWindow::btnSetJobClick() {
    Guarded([this] {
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
    if (Board && !Board->isVisible())
        Board->show();
}

void ToolWindow::Timer1Timer() {
    Timer1->stop();
    mmiHideClick();
}

void ToolWindow::mmiStayOnTopClick() {
    const bool onTop = mmiStayOnTop->isChecked();
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show(); // changing the flags hides a window
    if (Board)
        Board->SetStayOnTop(onTop);
}

void ToolWindow::mmiHideClick() {
    hide();
}

void ToolWindow::mmiRestoreClick() {
    showNormal();
    raise();
    activateWindow();
    FormActivate();
}

void ToolWindow::mmiCloseClick() {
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
    if (!FClosed) {
        FClosed = true;
        emit Closed();
    }
}

void ToolWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void ToolWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FShownOnce = true;
    // Without a window manager nothing activates the window: showing it is
    // taken as its activation as well.
    FormActivate();
}

// Server events.

void ToolWindow::IdTCPServer1Connect() {
    FStatus->Feed().NoteConnection();
    SetStatusText("Client connected");
}

void ToolWindow::IdTCPServer1Disconnect() {
    SetStatusText("Client disconnected");
}

void ToolWindow::IdTCPServer1Exception(const std::string& message) {
    LogEvent("Wystapil wyjatek OnException - " + message);
    if (!Quiet())
        ShowExceptionBox("Wystapil wyjatek OnException - " + message);
}

void ToolWindow::IdTCPServer1ListenException(const std::string& message) {
    LogEvent("Wystapil wyjatek OnListenException - " + message);
    if (!Quiet())
        ShowExceptionBox("Wystapil wyjatek OnListenException - " + message);
}

void ToolWindow::ShowExceptionBox(const std::string& message) {
    // One box, never modal: serving goes on while it is open, and a burst
    // of errors updates it instead of piling up boxes.
    if (!FExceptionBox) {
        FExceptionBox = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Exception"), QString(),
                                        QMessageBox::Ok, this);
        FExceptionBox->setAttribute(Qt::WA_DeleteOnClose);
        FExceptionBox->setWindowModality(Qt::NonModal);
        KeepAboveWindows(*FExceptionBox);
    }
    FExceptionBox->setText(FromProgramText(message));
    FExceptionBox->show();
    FExceptionBox->raise(); // a new error brings the open box forward
}

void ToolWindow::ShowError(const std::exception& error) {
    auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(),
                                FromProgramText(error.what()), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    KeepAboveWindows(*box);
    box->open();
}

} // namespace ledboard
