// The tool window offscreen: its controls, its buttons, the served table,
// its settings and log, and its command server over real sockets.
#include "ToolWindow.h"
#include "IniFile.h"
#include "RecordingOperations.h"
#include "TestHelpers.h"
#include "TestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace ledboard;

namespace {

// Members are built in this order and destroyed in reverse: the paths need Dir, and Form comes
// last so that it goes first, while Operations, QuietMode and the folder that takes its settings
// and log still exist. googletest makes a new fixture for each test, so the folder, the port and
// the recorded calls are not shared between tests.
class ToolWindowTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string SettingsPath = Dir.filePath("board.INI").toStdString();
    std::string LogFile = Dir.filePath("board.log").toStdString();
    RecordingOperations Operations;
    bool QuietMode = true;
    uint16_t Port = FreeTcpPort();
    std::unique_ptr<ToolWindow> Form;

    // Replaces the whole file, so a test's own call drops what SetUp wrote. The extra text follows
    // straight on [General]: keys without a section header belong there, while a line such as
    // [Tables] opens the next section. It has to run before Create, which hands the path to the
    // window.
    void WriteSettings(const std::string& extra = "") {
        std::ofstream(SettingsPath, std::ios::binary) << "[General]\r\nPort=" << Port << "\r\n"
                                                      << extra;
    }
    // Not part of SetUp, so that a test can first change the settings, LogFile or QuietMode. The
    // window gets a pointer to Operations and a function that reads QuietMode through this
    // fixture, so both must outlive Form.
    void Create() {
        ToolWindowSetup setup;
        setup.ExecutablePath = Dir.filePath("board").toStdString();
        setup.Service.SettingsFileName = SettingsPath;
        setup.Service.LogFileName = LogFile;
        setup.Service.Operations = &Operations;
        setup.Quiet = [this] { return QuietMode; };
        Form = std::make_unique<ToolWindow>(setup);
    }
    void SetUp() override { WriteSettings(); }
    // Empties the record as well as returning it, so each comparison sees just the calls since the
    // one before, and a call too many shows up there.
    std::vector<std::string> TakeCalls() {
        auto calls = Operations.Calls;
        Operations.Calls.clear();
        return calls;
    }
};

using CallList = std::vector<std::string>;

// Searches children at every depth and returns the first whose text is exactly the one given, or
// null. A group box has a title and no text(), so the choice is made at compile time: with a plain
// if, the other branch would not compile for QGroupBox.
template <typename T> T* Find(QWidget* parent, const QString& text) {
    for (T* child : parent->findChildren<T*>()) {
        if constexpr (std::is_same_v<T, QGroupBox>) {
            if (child->title() == text)
                return child;
        } else if (child->text() == text) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(ToolWindowTest, HasTheFormsControlsWithTheirCaptionsAndPlaces) {
    Create();
    EXPECT_EQ(Form->windowTitle(), "Tool window");
    EXPECT_EQ(Form->size(), QSize(509, 230));
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
    struct Box {
        const char* title;
        QRect geometry;
    };
    for (const Box& box : {Box{"Jobs", {8, 8, 241, 146}}, Box{"Read list", {255, 8, 154, 93}},
                           Box{"Queue List", {255, 104, 154, 89}}, Box{"Time", {8, 160, 241, 45}},
                           Box{"All regions", {415, 8, 85, 40}}, Box{"TableNr", {415, 54, 85, 47}},
                           Box{"Actions", {73, 7, 131, 62}}}) {
        QGroupBox* found = Find<QGroupBox>(Form.get(), box.title);
        ASSERT_NE(found, nullptr) << box.title;
        EXPECT_EQ(found->geometry(), box.geometry) << box.title;
    }
    for (const char* label : {"BusNo", "Job1", "Job2", "Ready list", "Queue list"})
        EXPECT_NE(Find<QLabel>(Form.get(), label), nullptr) << label;
    for (const char* item : {"No action", "MoveToReadyList", "EraseFromReadyList"})
        EXPECT_NE(Find<QRadioButton>(Form->rgAction, item), nullptr) << item;
    EXPECT_EQ(Form->rgActionItems->checkedId(), 0);
    EXPECT_EQ(Find<QPushButton>(Form->GroupBox4, "Synchronize"), Form->btnSync);
    EXPECT_EQ(Form->btnSetJob->geometry(), QRect(162, 118, 75, 25));
    EXPECT_EQ(Form->edtBusNo->geometry(), QRect(3, 32, 65, 21));
    EXPECT_EQ(Form->seUseTable->geometry(), QRect(3, 18, 62, 22));
    EXPECT_EQ(Form->btnHide->geometry(), QRect(428, 180, 73, 25));
    EXPECT_EQ(Form->btnHide->text(), "Hide");
    EXPECT_EQ(Form->chbRefreshAll->text(), "Refresh all");
    EXPECT_EQ(Form->chbInverseReadyList->text(), "Inverse");
    EXPECT_EQ(Form->StatusBar1->geometry(), QRect(0, 211, 509, 19));
    EXPECT_EQ(Form->seUseTable->minimum(), 1);
    EXPECT_EQ(Form->seUseTable->maximum(), 8);
    QStringList menu;
    for (QAction* action : Form->PopupMenu1->actions())
        menu << action->text();
    EXPECT_EQ(menu, QStringList({"Stay On Top", "Hide Tool Window", "Show Tool Window", "Close"}));
}

// The form's controls sit where a frame whose top line runs through the
// middle of its caption leaves room: the line must pass through the caption
// and lie above every control of the box.
TEST_F(ToolWindowTest, GroupCaptionsSitInTheFramesTopLine) {
    Create();
    const QList<QGroupBox*> boxes = Form->findChildren<QGroupBox*>();
    ASSERT_EQ(boxes.size(), 7);
    for (QGroupBox* box : boxes) {
        SCOPED_TRACE(box->title().toStdString());
        const QColor background = box->palette().color(QPalette::Window);
        // Filled with the background colour first, so that a pixel of another colour can only come
        // from the box's own painting.
        QImage image(box->size(), QImage::Format_RGB32);
        image.fill(background);
        // Without DrawChildren in the flags the controls are not painted; their pixels could
        // otherwise be taken for the frame's line.
        box->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // The top line, found right of the caption.
        const int column = box->width() - 10;
        int line = -1;
        for (int y = 0; y < image.height() && line < 0; ++y)
            if (image.pixelColor(column, y) != background)
                line = y;
        ASSERT_GE(line, 0);
        EXPECT_LT(line, box->fontMetrics().height()); // through the caption's rows
        // Only direct children count: y() is measured from the parent's top, so for a control
        // nested deeper it could not be compared with a row of this box.
        for (QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_GT(control->y(), line) << control->metaObject()->className();
    }
}

TEST_F(ToolWindowTest, EachButtonCallsItsOperationWithTheControlValues) {
    Create();
    Form->edtBusNo->setText("17");
    Form->edtJob1->setText(QString::fromUtf8("Linia 5 Łódź"));
    Form->edtJob2->setText("Peron 3");
    Form->rgActionItems->button(1)->setChecked(true);
    Form->btnSetJob->click();
    // The arguments are the bus number, both job texts, the action id and the refresh flag. Job
    // text reaches the operation in windows-1250, where Ł, ó and ź are A3, F3 and 9F. The d
    // between them is written as \x64 because a hex escape swallows the hex digits that follow it,
    // and \xF3d would be one escape.
    EXPECT_EQ(TakeCalls(), CallList{"ShowJob(17,Linia 5 \xA3\xF3\x64\x9F,Peron 3,1,0)"});

    // Text that is no number counts as bus 0, and the call still goes out.
    Form->edtBusNo->setText("abc");
    Form->rgActionItems->button(2)->setChecked(true);
    Form->chbRefreshAll->setChecked(true);
    Form->btnSetJob->click();
    EXPECT_EQ(TakeCalls(), CallList{"ShowJob(0,Linia 5 \xA3\xF3\x64\x9F,Peron 3,2,1)"});

    // A leading dollar sign marks hexadecimal: $11 is 1 * 16 + 1 = 17.
    Form->edtBusNo->setText("$11");
    Form->rgActionItems->button(0)->setChecked(true);
    Form->chbRefreshAll->setChecked(false);
    Form->btnSetJob->click();
    EXPECT_EQ(TakeCalls(), CallList{"ShowJob(17,Linia 5 \xA3\xF3\x64\x9F,Peron 3,0,0)"});

    // The list text goes through unparsed, blank and stray x included. The two numbers after it
    // are Inverse (1) and Refresh all, which was unchecked above (0).
    Form->edtReadyList->setText("5, 17,x");
    Form->chbInverseReadyList->setChecked(true);
    Form->btnSetReadyList->click();
    EXPECT_EQ(TakeCalls(), CallList{"ShowReadyList(5, 17,x,1,0)"});

    Form->edtQueueList->setText("Kolejka 4");
    Form->chbRefreshAll->setChecked(true);
    Form->btnSetQueueList->click();
    EXPECT_EQ(TakeCalls(), CallList{"ShowQueueList(Kolejka 4,1)"});

    Form->btnShow->click();
    Form->btnSync->click();
    Form->btnClear->click();
    EXPECT_EQ(TakeCalls(), (CallList{"StartDisplayIdle()", "SetDisplayTime()", "ClearTable()"}));
}

TEST_F(ToolWindowTest, AButtonsErrorShowsInAnErrorBoxAndTheWindowGoesOn) {
    Create();
    Operations.ReadyListError = "Lista liczb jest pusta";
    Form->edtReadyList->setText(",");
    Form->btnSetReadyList->click();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (QMessageBox* b : Form->findChildren<QMessageBox*>())
            if (b->text() == "Lista liczb jest pusta" && b->isVisible())
                box = b;
        return box != nullptr;
    }));
    Operations.ReadyListError.clear();
    // Nothing has closed the error box yet, so a click that reaches ClearTable shows that the box
    // does not hold up the window. back() looks at the newest call alone, whatever the failed
    // click recorded.
    Form->btnClear->click();
    EXPECT_EQ(TakeCalls().back(), "ClearTable()");
}

TEST_F(ToolWindowTest, TheSpinEditsTableDecidesWhichLinesAreCarriedOut) {
    Create();
    Form->seUseTable->setValue(3);
    // The field after the command name is the table number. With 3 in the spin edit, the line for
    // table 1 makes no call and the same line for table 3 does.
    Form->HandleCommandLine("CM_ClearTable;1");
    EXPECT_TRUE(TakeCalls().empty());
    Form->HandleCommandLine("CM_ClearTable;3");
    EXPECT_EQ(TakeCalls(), CallList{"ClearTable()"});
    Form->HandleCommandLine("CM_UpdateDisplayBitmap;3;Queue;Q;0");
    EXPECT_EQ(TakeCalls(), CallList{"ShowQueueList(Q,0)"});
    // Manual buttons ignore the table number.
    Form->btnSync->click();
    EXPECT_EQ(TakeCalls(), CallList{"SetDisplayTime()"});
    // Both lines are in the hint (updated once for the burst); the status
    // text shows the last one.
    EXPECT_TRUE(WaitUntil([&] { return Form->StatusBar1->toolTip().contains("\n3 - CM_"); }));
    const QString hint = Form->StatusBar1->toolTip();
    EXPECT_TRUE(hint.startsWith("1 - CM_ClearTable;1 ")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("\n3 - CM_UpdateDisplayBitmap;3;Queue;Q;0 ")) << hint.toStdString();
    EXPECT_EQ(Form->StatusText(), "CM_UpdateDisplayBitmap;3;Queue;Q;0");
}

TEST_F(ToolWindowTest, TheTableStatusStartsWithTableOneAndItsTime) {
    Create();
    // rfind with position 0 can match only at the very start, so this is a prefix test: the entry
    // begins with the blank, with no command line in front of it.
    EXPECT_TRUE(Form->Service().TableStatus().Entry(1).rfind(" ", 0) == 0);
    EXPECT_EQ(Form->Service().TableStatus().Entry(1).size(), 9u); // blank + hh:mm:ss
    EXPECT_EQ(Form->Service().TableStatus().Entry(2), "");
}

// The settings file as a link to a file elsewhere: the table chosen in the
// window is saved into the target, the link stays a link, hand edits stay.
TEST_F(ToolWindowTest, ASettingsLinkStaysALinkAndItsTargetGetsTheChange) {
    WriteSettings("; by hand\r\n[Tables]\r\nUseTable=2\r\n");
    QDir(Dir.path()).mkpath("real");
    const std::string target = Dir.filePath("real/board.INI").toStdString();
    // The file is moved first and the link then takes over its old name. The link's target is
    // relative, and the system resolves it from the folder the link lies in, not from the working
    // directory.
    std::filesystem::rename(SettingsPath, target);
    std::filesystem::create_symlink("real/board.INI", SettingsPath);
    Create();
    Form->seUseTable->setValue(6);
    // Destroying the window is what writes the settings back, so the target may be read only after
    // this.
    Form.reset();
    EXPECT_TRUE(std::filesystem::is_symlink(SettingsPath));
    const std::string saved = ReadWholeFile(target);
    EXPECT_NE(saved.find("UseTable=6\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("; by hand\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("ToolWindowXPos"), std::string::npos) << "unchanged, not written";
}

TEST_F(ToolWindowTest, SettingsAreReadAndWrittenBackAndTheLogHoldsOneRun) {
    // UseTable=12 lies above the spin edit's maximum and is held to 8. The first three keys have
    // no header in front of them and so land in [General].
    WriteSettings("ToolWindowXPos=33\r\nToolWindowYPos=44\r\nHideToolWindow=0\r\n"
                  "[Tables]\r\nUseTable=12\r\n");
    std::ofstream(LogFile, std::ios::binary) << "a line of the run before\r\n";
    Create();
    EXPECT_EQ(Form->seUseTable->value(), 8);
    EXPECT_EQ(Form->pos(), QPoint(33, 44));
    EXPECT_FALSE(Form->Timer1->isActive());
    Form->move(70, 90);
    Form->seUseTable->setValue(5);
    Form.reset();
    const IniFile ini(SettingsPath);
    EXPECT_EQ(ini.ReadInteger("Tables", "UseTable", 0), 5);
    EXPECT_EQ(ini.ReadInteger("General", "ToolWindowXPos", 0), 70);
    EXPECT_EQ(ini.ReadInteger("General", "ToolWindowYPos", 0), 90);
    EXPECT_EQ(ini.ReadInteger("General", "Port", 0), Port);
    const std::string log = ReadWholeFile(LogFile);
    EXPECT_EQ(log.find("a line of the run before"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(LogFile + ".1"), "a line of the run before\r\n");
    const auto first = log.find("*** Program started ***");
    const auto last = log.find("*** Program stopped ***");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(first, last);
    // The first line break of the file comes right behind the start text, so that text ends line
    // one and no line was logged before it.
    EXPECT_EQ(log.find("\r\n"), first + std::string("*** Program started ***").size());
}

TEST_F(ToolWindowTest, WithoutNotificationAreaTheWindowDoesNotHideItself) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // offscreen
    Create();
    Form->show();
    EXPECT_FALSE(Form->Timer1->isActive());
    EXPECT_EQ(Form->TrayIcon1, nullptr);
    // Hidden by hand, it comes back with "Show Tool Window".
    Form->btnHide->click();
    EXPECT_FALSE(Form->isVisible());
    Form->mmiRestore->trigger();
    EXPECT_TRUE(Form->isVisible());
    Form->mmiHide->trigger();
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(ToolWindowTest, StayOnTopTogglesAndTwiceIsBackToNormal) {
    Create();
    Form->show();
    Form->mmiStayOnTop->trigger();
    // Qt hides a window when its flags change, so each toggle has to show it again; that is why
    // visibility is checked after both.
    EXPECT_TRUE(Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(Form->isVisible());
    Form->mmiStayOnTop->trigger();
    EXPECT_FALSE(Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(ToolWindowTest, CloseStopsTheServerAndSaysSo) {
    Create();
    Form->show();
    bool closed = false;
    QObject::connect(Form.get(), &ToolWindow::Closed, [&] { closed = true; });
    ASSERT_TRUE(Form->IdTCPServer1->IsListening());
    Form->mmiClose->trigger();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Form->IdTCPServer1->IsListening());
}

TEST_F(ToolWindowTest, CommandLinesOverTcpReachTheOperationsAndTheLog) {
    Create();
    ASSERT_EQ(Form->IdTCPServer1->Port(), Port);
    TestClient client(Port);
    ASSERT_TRUE(WaitUntil([&] { return Form->StatusText() == "Client connected"; }));
    // Of the three lines one is carried out: the second fails on its lower-case name, and the
    // third is for table 2 while the window serves table 1.
    client.Send("CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;1;0\r\n"
                "cm_cleartable;1\r\n"
                "CM_SetDisplayTime;2\r\n");
    // Lines are handled in the order they came, so an entry for table 2, set by the last line,
    // means that the first two are done as well and the call list is complete.
    ASSERT_TRUE(WaitUntil([&] { return Form->Service().TableStatus().Entry(2).size() > 0; }));
    EXPECT_EQ(TakeCalls(), CallList{"ShowJob(17,Linia 5,Peron 3,1,0)"});
    client.Close();
    ASSERT_TRUE(WaitUntil([&] { return Form->StatusText() == "Client disconnected"; }));
    Form.reset();
    const std::string log = ReadWholeFile(LogFile);
    EXPECT_NE(log.find(" No command recognized - cm_cleartable;1\r\n"), std::string::npos);
    EXPECT_NE(log.find(" Wystapil wyjatek OnException - Connection closed by peer.\r\n"),
              std::string::npos);
}

TEST_F(ToolWindowTest, OutsideQuietModeAConnectionErrorShowsABoxThatDoesNotBlock) {
    QuietMode = false;
    Create();
    {
        TestClient client(Port);
        // 20000 characters without a line end, so no command line is ever completed. The check
        // below compares just the start of the message, not which error it reports.
        client.Send(std::string(20000, 'x'));
    }
    ASSERT_TRUE(
        WaitUntil([&] { return Form->ExceptionBox() && Form->ExceptionBox()->isVisible(); }));
    EXPECT_EQ(Form->ExceptionBox()->windowTitle(), "Exception");
    EXPECT_TRUE(Form->ExceptionBox()->text().startsWith("Wystapil wyjatek OnException - "));
    // Serving goes on while the box is open.
    TestClient next(Port);
    next.Send("CM_ClearTable;1\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !Operations.Calls.empty(); }));
    EXPECT_EQ(TakeCalls(), CallList{"ClearTable()"});
}

TEST_F(ToolWindowTest, QuietModeShowsNoBoxButLogsTheError) {
    Create();
    {
        TestClient client(Port);
        client.Send("x\r\n");
    }
    ASSERT_TRUE(WaitUntil([&] { return Form->StatusText() == "Client disconnected"; }));
    // The window is still alive when the log is read next: the error line must already be in the
    // file, not held back until closing.
    EXPECT_EQ(Form->ExceptionBox(), nullptr);
    EXPECT_NE(
        ReadWholeFile(LogFile).find("Wystapil wyjatek OnException - Connection closed by peer."),
        std::string::npos);
}

// Boxes of the start-up open before the tool window is shown: a window
// manager would stack the window over them unless they keep above it.
TEST_F(ToolWindowTest, StartUpErrorBoxesStayAboveTheToolWindow) {
    // Takes the port before the window is made, so that the window's own listen fails; it has to
    // live until the end of the test.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, Port));
    // Below a plain file: no folder for the log can be made there.
    std::ofstream(Dir.filePath("plain").toStdString()) << "x";
    LogFile = Dir.filePath("plain/board.log").toStdString();
    QuietMode = false;
    Create();
    Form->show();
    const QList<QMessageBox*> boxes = Form->findChildren<QMessageBox*>();
    QStringList texts;
    for (QMessageBox* box : boxes) {
        texts << box->text();
        EXPECT_TRUE(box->isVisible()) << box->text().toStdString();
        EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            << box->text().toStdString();
    }
    ASSERT_EQ(boxes.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.filter("Wystapil wyjatek OnListenException - ").size() == 1);
    EXPECT_TRUE(texts.filter("board.log").size() == 1);
}

TEST_F(ToolWindowTest, APortInUseIsLoggedAndTheProgramGoesOn) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, Port));
    Create();
    EXPECT_FALSE(Form->IdTCPServer1->IsListening());
    const std::string log = ReadWholeFile(LogFile);
    const auto started = log.find("*** Program started ***");
    const auto failed = log.find("Wystapil wyjatek OnListenException - ");
    ASSERT_NE(started, std::string::npos);
    ASSERT_NE(failed, std::string::npos);
    EXPECT_LT(started, failed);
    Form->btnClear->click();
    EXPECT_EQ(TakeCalls(), CallList{"ClearTable()"});
}

TEST_F(ToolWindowTest, WithClientEncodingUtf8TheOperationsGetWindows1250) {
    WriteSettings("ClientEncoding=UTF-8\r\n");
    Create();
    TestClient client(Port);
    // UTF-8 C5 81, C3 B3 and C5 BA become A3, F3 and 9F in windows-1250. The character E6 97 A5
    // has no place in that code page and turns into a question mark. The literal is split before
    // the d, which would otherwise be read as part of the hex escape.
    client.Send("CM_UpdateDisplayBitmap;1;Job;17;Linia 5 \xC5\x81\xC3\xB3"
                "d\xC5\xBA;\xE6\x97\xA5;1;0\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !Operations.Calls.empty(); }));
    EXPECT_EQ(TakeCalls(), CallList{"ShowJob(17,Linia 5 \xA3\xF3\x64\x9F,?,1,0)"});
}

TEST_F(ToolWindowTest, BadAccessSettingsAreLoggedAndLetNobodyIn) {
    WriteSettings("AllowFrom=depot-pc, 10.0.0.300\r\nClientEncoding=latin2\r\n");
    Create();
    {
        TestClient client(Port);
        client.Send("CM_ClearTable;1\r\n");
        // Peek gives 0 once the server has closed the connection, and only then is it certain that
        // the command was not merely still on its way.
        ASSERT_TRUE(WaitUntil([&] { return client.Peek() == 0; }));
    }
    EXPECT_TRUE(Operations.Calls.empty());
    Form.reset();
    const std::string log = ReadWholeFile(LogFile);
    for (const char* line :
         {" AllowFrom: 'depot-pc' is no address or network, no client is let in by it\r\n",
          " AllowFrom: '10.0.0.300' is no address or network, no client is let in by it\r\n",
          " ClientEncoding: 'latin2' is unknown, windows-1250 is used\r\n",
          " Connection from 127.0.0.1 refused: not in AllowFrom\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST_F(ToolWindowTest, AListenAddressThatIsNoneLeavesTheProgramWithoutAServer) {
    // Listening everywhere instead would open what the setting was to close.
    WriteSettings("ListenAddress=depot-pc.example\r\n");
    Create();
    EXPECT_FALSE(Form->IdTCPServer1->IsListening());
    EXPECT_NE(ReadWholeFile(LogFile).find("Wystapil wyjatek OnListenException - ListenAddress "
                                          "'depot-pc.example' is not an IPv4 or IPv6 address"),
              std::string::npos);
}

TEST_F(ToolWindowTest, RefusalsAreLoggedTenAMinuteAndTheRestCounted) {
    WriteSettings("AllowFrom=10.9.9.9\r\n");
    Create();
    // One client at a time, each waited for until it is refused, so exactly 25 refusals are made:
    // 10 are logged and 25 - 10 = 15 are left for the count. They must fall within one minute, or
    // the limit would start afresh.
    for (int i = 0; i < 25; ++i) {
        TestClient client(Port);
        ASSERT_TRUE(WaitUntil([&] { return client.Peek() == 0; }));
    }
    const auto count = [](const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(ReadWholeFile(LogFile), "refused: not in AllowFrom"), 10);
    // Closing reports what was held back, before the last line.
    Form.reset();
    const std::string log = ReadWholeFile(LogFile);
    EXPECT_EQ(count(log, "refused: not in AllowFrom"), 10);
    const auto counted = log.find(" Refused connections not logged: 15\r\n");
    ASSERT_NE(counted, std::string::npos) << log;
    EXPECT_LT(counted, log.find("*** Program stopped ***"));
}
