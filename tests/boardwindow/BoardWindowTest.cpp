/*
 * Tests the LED board window together with its engine: zoom, status panel and menu, the queue of
 * pictures, idle mode and the serial link. The fixture writes a settings file and builds the
 * window from it. A job is set in the shared BoardContent, and WMUpdateDisplayBitmap draws it and
 * puts a BoardUpdate into the UpdateRing. Without a port nothing takes it out again, so the tests
 * can read the slots directly. With a port the display thread empties the ring, and a
 * ScriptedBoard on a pseudo-terminal can answer it. Closing or destroying the window writes the
 * settings, which are then read back.
 */
#include "BoardWindow.h"
#include "BoardContent.h"
#include "BoardLink.h"
#include "BoardProtocol.h"
#include "Delay.h"
#include "DialogWatcher.h"
#include "DisplayThread.h"
#include "DotMatrixView.h"
#include "IniFile.h"
#include "QuietMode.h"
#include "TestHelpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace ledboard;

namespace fs = std::filesystem;

namespace {

const std::string DefaultLayout = std::string(LEDBOARD_DATA_DIR) + "/layouts/default.ini";

// Also true for an empty vector, so a dark result means something only if a picture was really
// read.
bool AllDark(const std::vector<uint8_t>& bits) {
    return std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; });
}

// The picture as the view holds it, in the same byte form as BoardUpdate::Bitmap and the engine's
// frame, so the tests can compare them directly.
std::vector<uint8_t> MatrixBits(const BoardWindow& w) {
    std::vector<uint8_t> bits;
    w.Matrix()->GetBits(bits, 0, 0, 0, 0);
    return bits;
}

class BoardWindowTest : public ::testing::Test {
protected:
    void SetUp() override { SetQuietModeOverride(true); }
    // The window goes first, while the quiet mode override is still in force, so that whatever its
    // destruction reports is handled under the test's own setting.
    void TearDown() override {
        Window.reset();
        SetQuietModeOverride(std::nullopt);
    }

    std::string SettingsPath() const {
        return (fs::path(Dir.path().toStdString()) / "t.INI").string();
    }
    // The section as given; by default no port and the bundled layout.
    void WriteSettings(const std::string& lines, bool withDefaults = true) {
        std::string section = "[Tablica LED]\r\n" + lines;
        if (withDefaults) {
            if (lines.find("TLEDPortCOM=") == std::string::npos)
                section += "TLEDPortCOM=\r\n";
            if (lines.find("TLEDPlikKonfig=") == std::string::npos)
                section += "TLEDPlikKonfig=" + DefaultLayout + "\r\n";
        }
        std::ofstream(SettingsPath(), std::ios::binary) << section;
    }
    std::string SettingsValue(const char* key) const {
        return IniFile(SettingsPath()).ReadString("Tablica LED", key, "<none>");
    }
    // Builds the window without activating it, so the port is still untouched and a test can set
    // OnLog in time. The reference is dead after Window.reset(). A test that makes a second window
    // resets first: make_unique would build the new one before the old one is destroyed, and the
    // old one writes its settings as it goes.
    BoardWindow& Create() {
        Window = std::make_unique<BoardWindow>(nullptr, SettingsPath());
        Window->OnBeep = [this] { ++Beeps; };
        return *Window;
    }
    // Calls the activation handler directly, so no shown window and no event loop are needed.
    BoardWindow& CreateActive() {
        BoardWindow& w = Create();
        w.FormActivate();
        return w;
    }
    // A job as the command execution sets it.
    static void SetJob(BoardWindow& w, uint16_t busNo, const std::string& job1,
                       const std::string& job2) {
        BoardContent* job = w.Content();
        // The three parts are set between one pair of SetLocked calls and then drawn by a single
        // redraw, so a job gives one picture in the ring, not three. Changes() tells the redraw
        // which parts are new and is zero again afterwards.
        job->SetLocked(true);
        job->SetBusNo(busNo);
        job->SetJob1(job1);
        job->SetJob2(job2);
        job->SetLocked(false);
        w.WMUpdateDisplayBitmap(job->Changes());
    }

    QTemporaryDir Dir;
    std::unique_ptr<BoardWindow> Window;
    int Beeps = 0;
};

// --- Creation and first activation

TEST_F(BoardWindowTest, FirstShowActivatesWithoutAWindowManager) {
    WriteSettings("TLEDZoom=40\r\n");
    BoardWindow& w = Create();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tablica informacyjna dla kierowców"));
    EXPECT_FALSE(w.Activated());
    EXPECT_FALSE(w.Engine().Started());
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Activated(); }));
    EXPECT_TRUE(w.Engine().Started());
    EXPECT_EQ(w.Zoom(), 40);
    EXPECT_EQ(w.ZoomPanelText(), QStringLiteral("Zoom: 40%"));
    EXPECT_EQ(w.Matrix()->ColumnCount(), 192);
    EXPECT_EQ(w.Matrix()->RowCount(), 32);
    EXPECT_TRUE(w.Matrix()->ReadOnly());
    EXPECT_EQ(w.Matrix()->DotShape(), dsCircle);
}

TEST_F(BoardWindowTest, WindowFitsTheView) {
    WriteSettings("TLEDZoom=10\r\n");
    BoardWindow& w = CreateActive();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const int wanted = w.Matrix()->width() + 18;
    // With an 800 pixel wide screen, a wanted width of 800 is taken as it is and one of 900 is cut
    // to 800 - 18 = 782. The height gets no such limit.
    EXPECT_EQ(w.width(), wanted > screen.width() ? screen.width() - 18 : wanted);
    EXPECT_EQ(w.height(), w.Matrix()->height() + 18);
}

// --- Zoom

TEST_F(BoardWindowTest, ZoomActionsStepAndBeepAtTheLimits) {
    WriteSettings("TLEDZoom=30\r\n");
    BoardWindow& w = CreateActive();
    const int widthAt30 = w.Matrix()->width();
    // From 30 to 100 are 14 steps of 5 without a beep; the step asked for at the limit changes
    // nothing and beeps once.
    for (int zoom = 35; zoom <= 100; zoom += 5) {
        w.ZoomInAction()->trigger();
        ASSERT_EQ(w.Zoom(), zoom);
    }
    EXPECT_EQ(w.ZoomPanelText(), QStringLiteral("Zoom: 100%"));
    EXPECT_GT(w.Matrix()->width(), widthAt30);
    EXPECT_EQ(Beeps, 0);
    w.ZoomInAction()->trigger();
    EXPECT_EQ(w.Zoom(), 100);
    EXPECT_EQ(Beeps, 1);

    for (int zoom = 95; zoom >= 10; zoom -= 5) {
        w.ZoomOutAction()->trigger();
        ASSERT_EQ(w.Zoom(), zoom);
    }
    w.ZoomOutAction()->trigger();
    EXPECT_EQ(w.Zoom(), 10);
    EXPECT_EQ(Beeps, 2);
    EXPECT_EQ(w.ZoomPanelText(), QStringLiteral("Zoom: 10%"));
    EXPECT_EQ(w.ZoomInAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(w.ZoomOutAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
}

TEST_F(BoardWindowTest, SettingsZoomZeroKeepsTheViewsOwnZoom) {
    WriteSettings("TLEDZoom=10\r\n");
    const int widthAt10 = CreateActive().Matrix()->width();
    // Destroyed before the next settings are written, because a window writes into the same file
    // when it goes.
    Window.reset();
    WriteSettings("TLEDZoom=100\r\n");
    const int widthAt100 = CreateActive().Matrix()->width();
    Window.reset();

    WriteSettings("TLEDZoom=0\r\n");
    BoardWindow& w = CreateActive();
    // 0 means that no zoom is set: the view keeps its own full size and the panel shows that, but
    // the first step counts from 0 and gives 5.
    EXPECT_EQ(w.Zoom(), 0);
    EXPECT_EQ(w.ZoomPanelText(), QStringLiteral("Zoom: 100%"));
    EXPECT_EQ(w.Matrix()->width(), widthAt100);
    w.ZoomInAction()->trigger();
    EXPECT_EQ(w.Zoom(), 5);
    EXPECT_EQ(w.ZoomPanelText(), QStringLiteral("Zoom: 5%"));
    EXPECT_EQ(w.Matrix()->width(), widthAt10); // the view stops at 10 %
}

TEST_F(BoardWindowTest, SettingsZoomAboveTheSteps) {
    WriteSettings("TLEDZoom=250\r\n");
    BoardWindow& w = CreateActive();
    EXPECT_EQ(w.Zoom(), 250);
    // Zooming in is refused above 100 as well as at it, so 250 stays and beeps. Zooming out
    // subtracts the usual 5, without a jump back to 100 first.
    w.ZoomInAction()->trigger();
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(w.Zoom(), 250);
    w.ZoomOutAction()->trigger();
    EXPECT_EQ(w.Zoom(), 245);
}

// --- Status panel and context menu

TEST_F(BoardWindowTest, StatusPanelChangesTheWindowHeight) {
    WriteSettings("TLEDZoom=10\r\n");
    BoardWindow& w = CreateActive();
    w.show();
    ASSERT_FALSE(w.StatusBarVisible());
    EXPECT_FALSE(w.StatusPanel()->isVisible());
    const QRect before = w.geometry();

    QAction* item = w.ContextMenu()->actions().first();
    EXPECT_EQ(item->text(), QStringLiteral("Pokazuj pasek statusu"));
    item->trigger();
    EXPECT_TRUE(w.StatusBarVisible());
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(w.StatusPanel()->isVisible());
    EXPECT_EQ(w.height(), before.height() + 30);
    EXPECT_EQ(w.width(), before.width());
    // geometry() leaves out the window frame and pos() includes it. The difference is the frame's
    // thickness, so this line says that the inner corner has not moved.
    EXPECT_EQ(w.pos(), before.topLeft() - (w.geometry().topLeft() - w.pos()));

    w.SetStatusBarVisible(true); // no change
    EXPECT_EQ(w.height(), before.height() + 30);
    item->trigger();
    EXPECT_FALSE(w.StatusBarVisible());
    EXPECT_EQ(w.height(), before.height());
    EXPECT_EQ(w.PortPanelText(), QStringLiteral("COM x:"));
}

TEST_F(BoardWindowTest, ContextMenuItemsInOrder) {
    WriteSettings("");
    BoardWindow& w = Create();
    QAction extra(QStringLiteral("Show Tool Window"));
    w.AddContextAction(&extra);
    QStringList texts;
    for (QAction* a : w.ContextMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // An added action goes in front of the window's own items, with a separator behind it. The
    // ampersands mark the menu's access keys.
    EXPECT_EQ(texts, (QStringList{"Show Tool Window", "-", "Pokazuj pasek statusu", "-",
                                  "Po&większ", "Z&mniejsz"}));
    EXPECT_EQ(w.ZoomInAction()->toolTip(), QStringLiteral("Powiększa obraz tablicy"));
    EXPECT_EQ(w.ZoomOutAction()->toolTip(), QStringLiteral("Zmniejsza obraz tablicy"));
}

TEST_F(BoardWindowTest, StayOnTopKeepsTheWindowShown) {
    WriteSettings("");
    BoardWindow& w = Create();
    w.show();
    w.SetStayOnTop(true);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.isVisible());
    w.SetStayOnTop(false);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.isVisible());
}

// --- Ring producer

TEST_F(BoardWindowTest, RedrawQueuesThePicture) {
    WriteSettings("");
    BoardWindow& w = CreateActive();
    UpdateRing& ring = w.Ring();
    ASSERT_TRUE(ring.Empty());

    SetJob(w, 17, "Linia 5", "Peron 3");
    ASSERT_EQ(ring.WritePos(), 1);
    const BoardUpdate& slot = ring.Slot(0);
    EXPECT_EQ(slot.Flags, jpBusNo | jpJob1 | jpJob2);
    EXPECT_EQ(slot.Bitmap, MatrixBits(w));
    EXPECT_FALSE(AllDark(slot.Bitmap)); // the bundled layout draws the job
    EXPECT_FALSE(slot.AfterIdle);
    EXPECT_TRUE(w.UpdateBitmapEvent().IsSet());
    EXPECT_EQ(w.Content()->Changes(), 0);

    // The queue list travels with its text; a clear request adds its bit.
    BoardContent* job = w.Content();
    job->SetLocked(true);
    job->SetQueueList("12 34");
    job->SetLocked(false);
    // Only the queue list changed since the last redraw, so the slot carries its bit and the clear
    // bit, without the bits of the job drawn before.
    w.WMUpdateDisplayBitmap(job->Changes() | jpClear);
    ASSERT_EQ(ring.WritePos(), 2);
    EXPECT_EQ(ring.Slot(1).Flags, jpQueueList | jpClear);
    EXPECT_EQ(ring.Slot(1).QueueText, "12 34");
    EXPECT_EQ(ring.Slot(1).QueueTooLong, job->QueueListOverflow());
}

TEST_F(BoardWindowTest, MaskZeroStillQueuesAPicture) {
    WriteSettings("");
    BoardWindow& w = CreateActive();
    // No part is marked as changed and nothing was set, yet a dark picture goes into the ring: a
    // redraw request is not dropped for an empty mask.
    w.WMUpdateDisplayBitmap(0);
    ASSERT_EQ(w.Ring().WritePos(), 1);
    EXPECT_EQ(w.Ring().Slot(0).Flags, 0);
    EXPECT_TRUE(AllDark(w.Ring().Slot(0).Bitmap));
}

TEST_F(BoardWindowTest, FullRingKeepsTheLatestPicture) {
    WriteSettings("");
    BoardWindow& w = CreateActive(); // no display thread: nothing is taken
    for (int bus = 1; bus <= 60; ++bus)
        SetJob(w, uint16_t(bus), "Linia " + std::to_string(bus), "");
    UpdateRing& ring = w.Ring();
    EXPECT_EQ(ring.WaitingCount(), UpdateRing::SlotCount - 1);
    // The newest picture lies one before the write position. SlotCount is added first so that
    // position 0 leads to the last slot, SlotCount - 1, and not to a negative index.
    const BoardUpdate& newest =
        ring.Slot((ring.WritePos() + UpdateRing::SlotCount - 1) % UpdateRing::SlotCount);
    EXPECT_EQ(newest.Bitmap, MatrixBits(w)); // bus 60 is what the board gets last
    EXPECT_EQ(newest.Flags & (jpBusNo | jpJob1), jpBusNo | jpJob1);
}

TEST_F(BoardWindowTest, JobBeforeTheFirstShowingIsDrawnAndQueuedAndThenShown) {
    // The engine draws without a widget: nothing waits for the window.
    WriteSettings("");
    BoardWindow& w = Create();
    SetJob(w, 5, "a", "b");
    ASSERT_EQ(w.Ring().WritePos(), 1);
    EXPECT_EQ(w.Ring().Slot(0).Flags, jpBusNo | jpJob1 | jpJob2);
    std::vector<uint8_t> frame;
    w.Engine().Frame().GetBits(frame, 0, 0, 0, 0);
    EXPECT_FALSE(AllDark(frame));
    w.FormActivate();
    EXPECT_EQ(MatrixBits(w), frame);
}

TEST_F(BoardWindowTest, ThePreviewFollowsTheEngineFrameThroughEveryKindOfChange) {
    // The view takes only the box that changed: small changes after large
    // ones, a blank, and a dot at the last column must all come across.
    WriteSettings("");
    BoardWindow& w = CreateActive();
    // Called after each step, since a changed box that is too small would leave old dots behind,
    // which a later, larger redraw could hide.
    const auto sameAsFrame = [&](const char* step) {
        std::vector<uint8_t> frame;
        w.Engine().Frame().GetBits(frame, 0, 0, 0, 0);
        EXPECT_EQ(MatrixBits(w), frame) << step;
    };
    SetJob(w, 17, "Linia 5", "Peron 3");
    sameAsFrame("job");
    // Differs from the job before in the last character alone, so that the changed box is small.
    SetJob(w, 17, "Linia 5", "Peron 4");
    sameAsFrame("one character");
    BoardContent* content = w.Content();
    content->SetReadyList("12;34;");
    w.WMUpdateDisplayBitmap(content->Changes());
    sameAsFrame("ready list at the right edge");
    content->SetQueueList("21 45 8 113");
    w.WMUpdateDisplayBitmap(content->Changes());
    sameAsFrame("queue list");
    w.WMStartDisplayIdle();
    sameAsFrame("idle");
    EXPECT_TRUE(AllDark(MatrixBits(w)));
    SetJob(w, 5, "A", "B");
    sameAsFrame("job after idle");
}

TEST_F(BoardWindowTest, EmptyLayoutGivesDarkPictures) {
    // An empty value is a choice of no layout, unlike a missing key, which falls back on the
    // bundled one. Without regions there is nothing to draw, but the picture is still queued.
    WriteSettings("TLEDPlikKonfig=\r\n");
    BoardWindow& w = CreateActive();
    EXPECT_EQ(w.Config()->Regions.Count(), 0);
    SetJob(w, 17, "Linia 5", "Peron 3");
    ASSERT_EQ(w.Ring().WritePos(), 1);
    EXPECT_TRUE(AllDark(w.Ring().Slot(0).Bitmap));
}

TEST_F(BoardWindowTest, MissingKeyUsesTheBundledLayout) {
    WriteSettings("TLEDPortCOM=\r\n", false);
    BoardWindow& w = CreateActive();
    EXPECT_GT(w.Config()->Regions.Count(), 0);
    SetJob(w, 17, "Linia 5", "Peron 3");
    EXPECT_FALSE(AllDark(MatrixBits(w)));
    Window.reset();
    EXPECT_EQ(SettingsValue("TLEDPlikKonfig"), "<none>"); // still follows the bundle
}

// --- Idle mode

TEST_F(BoardWindowTest, IdleModeClearsThePreviewAndAsksForTheBoardClock) {
    WriteSettings("");
    BoardWindow& w = CreateActive();
    SetJob(w, 17, "Linia 5", "Peron 3");
    ASSERT_FALSE(AllDark(MatrixBits(w)));
    // The job has set this event. It is cleared here so that the check further down can show that
    // idle mode does not set it again.
    w.UpdateBitmapEvent().Reset();

    w.PostStartDisplayIdle(); // posted: nothing yet
    EXPECT_FALSE(w.IdleMode());
    ASSERT_TRUE(WaitUntil([&] { return w.IdleMode(); }));
    EXPECT_TRUE(w.ShowTimeEvent().IsSet());
    EXPECT_TRUE(w.IdleClockRunning());
    EXPECT_TRUE(AllDark(MatrixBits(w)));
    EXPECT_EQ(w.Content()->BusNo(), 0);
    EXPECT_EQ(w.Content()->Job1(), "");
    EXPECT_EQ(w.Ring().WritePos(), 1); // no picture for the board
    EXPECT_FALSE(w.UpdateBitmapEvent().IsSet());

    // A second request keeps the clock and signals again.
    ASSERT_TRUE(w.ShowTimeEvent().Wait(0));
    w.WMStartDisplayIdle();
    EXPECT_TRUE(w.ShowTimeEvent().IsSet());
    EXPECT_TRUE(w.IdleClockRunning());

    // The next redraw leaves idle mode; its picture says so.
    w.WMUpdateDisplayBitmap(0);
    EXPECT_FALSE(w.IdleMode());
    EXPECT_FALSE(w.IdleClockRunning());
    ASSERT_EQ(w.Ring().WritePos(), 2);
    const BoardUpdate& slot = w.Ring().Slot(1);
    EXPECT_TRUE(slot.AfterIdle);
    // The mask passed was 0. The bits come from entering idle mode, which emptied the bus number
    // and both job texts and so marked them as changed.
    EXPECT_EQ(slot.Flags, jpBusNo | jpJob1 | jpJob2); // the emptied parts
    EXPECT_TRUE(AllDark(slot.Bitmap));

    SetJob(w, 18, "x", "y");
    EXPECT_FALSE(w.Ring().Slot(2).AfterIdle);
}

TEST_F(BoardWindowTest, IdleClockDrawsOnThePreviewOnly) {
    WriteSettings("");
    BoardWindow& w = CreateActive();
    w.WMStartDisplayIdle();
    // Called directly in place of waiting for the timer. The clock is drawn on the preview alone;
    // the board is asked through ShowTimeEvent to show its own.
    w.Timer1Timer();
    EXPECT_FALSE(w.Content()->TimeText().empty());
    EXPECT_FALSE(AllDark(MatrixBits(w)));
    EXPECT_TRUE(w.Ring().Empty());

    // Leaving idle mode removes the clock picture.
    w.WMUpdateDisplayBitmap(0);
    EXPECT_TRUE(AllDark(MatrixBits(w)));
    EXPECT_TRUE(w.Ring().Slot(0).AfterIdle);
}

TEST_F(BoardWindowTest, SetTimeRequestSignalsTheThread) {
    WriteSettings("");
    BoardWindow& w = CreateActive();
    w.PostSetDisplayTime();
    // The request is posted, so nothing happens until the event loop runs; the wait below runs it.
    EXPECT_FALSE(w.SetTimeEvent().IsSet());
    ASSERT_TRUE(WaitUntil([&] { return w.SetTimeEvent().IsSet(); }));
}

// --- Serial port

TEST_F(BoardWindowTest, MissingPortIsLoggedAndRetriedWithTheBoardKeptOn) {
    WriteSettings("TablicaLED=1\r\nTLEDPortCOM=/dev/ledboard-no-such-port\r\n");
    DialogWatcher watcher;
    BoardWindow& w = Create();
    std::vector<std::string> log;
    w.OnLog = [&](const std::string& message) { log.push_back(message); };
    QString linkState;
    QObject::connect(&w.Engine(), &BoardEngine::LinkStateChanged,
                     [&] { linkState = w.LinkStateLine(); });
    w.FormActivate();
    EXPECT_TRUE(w.LEDEnabled());
    EXPECT_TRUE(w.ControlThread()->Started());
    EXPECT_FALSE(w.ControlThread()->LinkUp());
    EXPECT_EQ(w.PortPanelText(), QStringLiteral("COM x:"));
    EXPECT_EQ(linkState, QStringLiteral("/dev/ledboard-no-such-port: port lost, retrying"));
    DelayUntil(200, [] { return false; }); // the watcher looks every 20 ms
    EXPECT_TRUE(watcher.Seen().isEmpty());
    // Quiet: the box's text is a log line instead.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Cannot open LED board port /dev/ledboard-no-such-port: the device does "
                      "not exist (is the adapter plugged in?); trying again");
    EXPECT_EQ(log[1].rfind("Port /dev/ledboard-no-such-port wybrany", 0), 0u) << log[1];
    // Retried every second, without a line for each attempt.
    DelayUntil(2500, [] { return false; });
    EXPECT_EQ(log.size(), 2u);
    Window.reset();
    // A port that cannot be opened must not store the board as switched off, or the next run would
    // not try it.
    EXPECT_EQ(SettingsValue("TablicaLED"), "1");
    EXPECT_EQ(SettingsValue("TLEDPortCOM"), "/dev/ledboard-no-such-port");
}

TEST_F(BoardWindowTest, MissingPortShowsTheErrorOutsideQuietMode) {
    SetQuietModeOverride(false);
    WriteSettings("TablicaLED=1\r\nTLEDPortCOM=/dev/ledboard-no-such-port\r\n");
    DialogWatcher watcher;
    BoardWindow& w = CreateActive();
    EXPECT_TRUE(w.LEDEnabled());
    // The box never blocks: activation has returned while it is open.
    ASSERT_TRUE(WaitUntil([&] { return watcher.Seen().size() == 1; }));
    EXPECT_EQ(watcher.Seen().first().Title, QStringLiteral("Błąd"));
    // Over the board window, and not hidden by the tool window coming up.
    EXPECT_EQ(watcher.Seen().first().Parent, &w);
    EXPECT_TRUE(watcher.Seen().first().StaysOnTop);
    EXPECT_EQ(watcher.Seen().first().Text,
              QStringLiteral("Port /dev/ledboard-no-such-port wybrany do komunikacji z tablicą "
                             "LED\njest już zajęty.\n\nNie będzie informacji na tablicy."));
}

TEST_F(BoardWindowTest, DisabledBoardFailsWithoutADialog) {
    SetQuietModeOverride(false);
    WriteSettings("TablicaLED=0\r\nTLEDPortCOM=/dev/ledboard-no-such-port\r\n");
    DialogWatcher watcher;
    BoardWindow& w = CreateActive();
    DelayUntil(200, [] { return false; }); // the watcher looks every 20 ms
    EXPECT_TRUE(watcher.Seen().isEmpty());
    // With TablicaLED=0 the display thread is not started at all, unlike with a missing port,
    // where it runs and retries.
    EXPECT_FALSE(w.ControlThread()->Started());
}

TEST_F(BoardWindowTest, SettingsWrittenAtDestruction) {
    WriteSettings("TLEDPortCOM=com3\r\nTLEDZoom=55\r\nTLEDCzasOdczekania=80\r\n"
                  "AdresTablicy=31\r\n");
    BoardWindow& w = Create(); // never shown: the port stays closed
    // The program works with the name in capitals, but the file keeps com3 as it was typed, since
    // only changed values are written.
    EXPECT_EQ(w.GetLEDPort(), QStringLiteral("COM3"));
    w.move(20, 30);
    Window.reset();
    // Only what the run changed, the window's place; the rest as written.
    EXPECT_EQ(SettingsValue("TLEDPortCOM"), "com3");
    EXPECT_EQ(SettingsValue("TLEDZoom"), "55"); // not the unset zoom
    EXPECT_EQ(SettingsValue("TLEDCzasOdczekania"), "80");
    EXPECT_EQ(SettingsValue("TLEDPlikKonfig"), DefaultLayout);
    EXPECT_EQ(SettingsValue("TablicaLED"), "<none>");
    EXPECT_EQ(SettingsValue("TLEDOknoX"), "20");
    EXPECT_EQ(SettingsValue("TLEDOknoY"), "30");
    EXPECT_EQ(SettingsValue("AdresTablicy"), "31"); // read, never written
}

// The window manager's position may lie partly off the screen (a title bar
// placed above its top); what is saved is held on it, as reading holds it.
TEST_F(BoardWindowTest, SavedPositionIsHeldOnTheScreen) {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Positions are held between 0 and the screen size less 100. On an 800 x 600 screen the third
    // window is placed at (790, 595) and saved as (700, 500), so part of it can be reached at the
    // next start.
    const struct {
        QPoint Placed;
        QPoint Saved;
    } cases[] = {
        {{-30, -20}, {0, 0}},
        {{40, -20}, {40, 0}},
        {{screen.width() - 10, screen.height() - 5}, {screen.width() - 100, screen.height() - 100}},
    };
    for (const auto& c : cases) {
        WriteSettings("");
        BoardWindow& w = CreateActive();
        w.show();
        w.move(c.Placed);
        ASSERT_EQ(w.frameGeometry().topLeft(), c.Placed);
        EXPECT_TRUE(w.close());
        EXPECT_EQ(SettingsValue("TLEDOknoX"), std::to_string(c.Saved.x())) << c.Placed.x();
        EXPECT_EQ(SettingsValue("TLEDOknoY"), std::to_string(c.Saved.y())) << c.Placed.y();
        Window.reset(); // writes again, at destruction
        EXPECT_EQ(SettingsValue("TLEDOknoY"), std::to_string(c.Saved.y())) << c.Placed.y();
    }
}

TEST_F(BoardWindowTest, CloseWritesTheSettings) {
    WriteSettings("TablicaLED=1\r\nTLEDPortCOM=/dev/ledboard-no-such-port\r\nTLEDZoom=20\r\n");
    BoardWindow& w = CreateActive();
    w.show();
    w.ZoomInAction()->trigger();
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(SettingsValue("TablicaLED"), "1"); // a missing port does not switch it off
    EXPECT_EQ(SettingsValue("TLEDZoom"), "25");
}

// A board on the far side of a pseudo-terminal: acknowledges every command
// and answers the status poll.
class ScriptedBoard {
public:
    // If no pseudo-terminal can be had, the thread is not started and Path() stays empty, which a
    // test can check. The slave end is kept open here as well, so that reading the master does not
    // fail when the program closes its own end.
    ScriptedBoard() {
        if (openpty(&FMaster, &FSlave, nullptr, nullptr, nullptr) != 0)
            return;
        termios tio{};
        tcgetattr(FSlave, &tio);
        // Raw mode stops the terminal from echoing, translating or collecting bytes into lines,
        // which would spoil the frames.
        cfmakeraw(&tio);
        tcsetattr(FSlave, TCSANOW, &tio);
        FPath = ttyname(FSlave);
        FThread = std::thread([this] { Run(); });
    }
    // The order matters: the thread uses FMaster, so it is stopped and joined before the
    // descriptors are closed. While no data comes, Run looks at FStop about every 20 ms, which
    // keeps the join short.
    ~ScriptedBoard() {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FMaster >= 0)
            close(FMaster);
        if (FSlave >= 0)
            close(FSlave);
    }
    const std::string& Path() const { return FPath; }
    std::vector<std::string> Codes() const {
        std::lock_guard lock(FLock);
        return FCodes;
    }
    int Count(const std::string& code) const {
        const auto codes = Codes();
        return int(std::count(codes.begin(), codes.end(), code));
    }

private:
    void Run() {
        std::string buffer;
        const std::string poll = StatusPollFrame(29 * 4);
        while (!FStop) {
            pollfd p{FMaster, POLLIN, 0};
            // The timeout brings the loop back to FStop when no data comes.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(FMaster, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            buffer.append(chunk, std::size_t(n));
            // One read can bring several frames or part of one. Complete frames are taken off the
            // front in turn; an unfinished rest stays in the buffer for the next read.
            for (;;) {
                const auto stx = buffer.find(STX);
                // Looked for from STX on, so that an ETX in front of the frame is not taken as its
                // end.
                const auto etx = buffer.find(ETX, stx == std::string::npos ? 0 : stx);
                if (stx == std::string::npos || etx == std::string::npos)
                    break;
                const std::string frame = buffer.substr(stx, etx - stx + 1);
                buffer.erase(0, etx + 1);
                std::string reply;
                std::string code;
                // The frame was cut from STX to ETX, while the poll text may hold more around
                // them; hence the search inside it instead of a comparison.
                if (poll.find(frame) != std::string::npos) {
                    code = "status";
                    reply = StatusReply(0x0001);
                } else if (frame.size() >= 7) {
                    // STX is character 0 and the command code is characters 5 and 6, so a frame
                    // needs at least 7. A shorter one is recorded with an empty code and gets no
                    // answer.
                    code = frame.substr(5, 2);
                    reply = AcknowledgementReply(code);
                }
                {
                    // Recorded before the reply is written: once the program has its answer, Count
                    // already includes the command, and a test need not wait for it.
                    std::lock_guard lock(FLock);
                    FCodes.push_back(code);
                }
                if (!reply.empty() && write(FMaster, reply.data(), reply.size()) < 0)
                    break;
            }
        }
    }

    int FMaster = -1;
    int FSlave = -1;
    std::string FPath;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<std::string> FCodes;
};

TEST_F(BoardWindowTest, DrivesABoardOnAPseudoTerminal) {
    ScriptedBoard board;
    ASSERT_FALSE(board.Path().empty());
    WriteSettings("TablicaLED=1\r\nTLEDCzasOdczekania=0\r\nTLEDPortCOM=" + board.Path() + "\r\n");
    BoardWindow& w = CreateActive();
    ASSERT_TRUE(w.LEDEnabled());
    EXPECT_EQ(w.PortPanelText(), QString::fromStdString(board.Path() + ":"));
    EXPECT_TRUE(WaitUntil([&] { return board.Count("status") == 1; }));
    EXPECT_EQ(board.Count(BoardCode::BoardParameter), 1);
    // A beep says the board answered the poll (it does, unless the machine
    // is too busy for the reply wait).
    EXPECT_EQ(Beeps, w.Link()->Connected() ? 1 : 0);
    EXPECT_TRUE(w.ControlThread()->Started());

    SetJob(w, 17, "Linia 5", "Peron 3");
    // An empty ring says only that the thread has taken the picture; that it reached the board
    // shows in the second wait.
    ASSERT_TRUE(WaitUntil([&] { return w.Ring().Empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return board.Count(BoardCode::Bitmap) >= 1; }));

    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.ControlThread()->Finished());
    EXPECT_GE(board.Count(BoardCode::TitledInfo), 1); // the board is blanked
    EXPECT_EQ(SettingsValue("TablicaLED"), "1");
    EXPECT_EQ(SettingsValue("TLEDPortCOM"), board.Path());
}

TEST_F(BoardWindowTest, AViewOfTheProgramsEngineBeepsWhenTheBoardAnswersAtStart) {
    // As in a windowed run: the service owns the engine and starts it, the
    // window only shows it.
    ScriptedBoard board;
    ASSERT_FALSE(board.Path().empty());
    WriteSettings("TablicaLED=1\r\nTLEDCzasOdczekania=0\r\nTLEDPortCOM=" + board.Path() + "\r\n");
    int beeps = 0;
    {
        BoardEngine engine(SettingsPath());
        BoardWindow view(nullptr, engine);
        view.OnBeep = [&] { ++beeps; };
        engine.Start();
        // No wait is needed: Start has done its poll by the time it returns, and the board records
        // a command before answering it.
        ASSERT_EQ(board.Count("status"), 1);
        EXPECT_TRUE(engine.Link()->Connected());
        EXPECT_EQ(beeps, 1);
        EXPECT_TRUE(engine.EndDisplayThread());
    }
    EXPECT_EQ(beeps, 1);
}

// The close button that a window manager draws (and Alt+F4) reaches the
// window as a spontaneous close event, from the window system.
bool WindowSystemClose(QWidget& w) {
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(&w, &event); // sendEvent would clear the mark
    // A close event starts out accepted, so false here means that the window refused it.
    return event.isAccepted();
}

TEST_F(BoardWindowTest, CloseFromTheWindowManagerIsRefusedAndTheBoardGoesOn) {
    ScriptedBoard board;
    ASSERT_FALSE(board.Path().empty());
    WriteSettings("TablicaLED=1\r\nTLEDCzasOdczekania=0\r\nTLEDPortCOM=" + board.Path() + "\r\n");
    BoardWindow& w = CreateActive();
    w.show();
    ASSERT_TRUE(w.ControlThread()->Started());
    SetJob(w, 17, "Linia 5", "Peron 3");
    ASSERT_TRUE(WaitUntil([&] { return board.Count(BoardCode::Bitmap) >= 1; }));

    EXPECT_FALSE(WindowSystemClose(w));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.ControlThread()->Finished());
    EXPECT_EQ(board.Count(BoardCode::TitledInfo), 0); // not blanked

    // The LED feed goes on.
    const int bitmaps = board.Count(BoardCode::Bitmap);
    SetJob(w, 18, "Linia 6", "Peron 1");
    EXPECT_TRUE(WaitUntil([&] { return board.Count(BoardCode::Bitmap) > bitmaps; }));

    // The program's own close still ends the feed and blanks the board.
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.ControlThread()->Finished());
    EXPECT_GE(board.Count(BoardCode::TitledInfo), 1);
}

// A close that arrives while the main thread serves one of the display
// thread's board commands (here the board clear against a board that never
// answers, about a second of reply waits that keep events flowing) must not
// wait there for the thread: the thread waits for that very command.
TEST_F(BoardWindowTest, CloseDuringABoardCommandOfTheThreadEndsAfterIt) {
    int master = -1;
    int slave = -1;
    // Nobody reads the master end, which makes this the board that never answers.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    WriteSettings("TablicaLED=1\r\nTLEDCzasOdczekania=0\r\nTLEDPortCOM=" +
                  std::string(ttyname(slave)) + "\r\n");
    BoardWindow& w = CreateActive();
    ASSERT_TRUE(w.ControlThread()->Started());
    w.show();

    // A hang here would never end the test: give up loudly instead.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    // Ends the whole process, because a hung main thread could not be stopped from here. Its 60
    // seconds are longer than the 30 that WaitUntil gets below, so a window that is merely slow to
    // close fails as an ordinary expectation first.
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        if (!finished.wait_for(guard, std::chrono::seconds(60), [&] { return done; })) {
            std::fprintf(stderr, "close inside the thread's board command never returned\n");
            std::_Exit(1);
        }
    });

    bool closedInsideCall = false;
    QTimer probe;
    probe.setInterval(2);
    // Fires from inside the reply waits, where events are processed, and so calls close() in the
    // middle of the thread's command. The timer is stopped first: close may run events itself, and
    // a further tick would close again.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!w.ControlThread()->InMainThreadCall())
            return;
        probe.stop();
        closedInsideCall = true;
        w.close();
    });
    probe.start();
    w.WMUpdateDisplayBitmap(jpClear);
    const bool closed = WaitUntil([&] { return closedInsideCall && !w.isVisible(); }, 30000);
    {
        std::lock_guard guard(lock);
        // Set under the lock, so the change cannot slip in between the watchdog's look at it and
        // its going to sleep, where the notification would be lost.
        done = true;
    }
    finished.notify_all();
    watchdog.join();

    EXPECT_TRUE(closedInsideCall);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(w.ControlThread()->Finished());
    Window.reset();
    close(master);
    close(slave);
}

// Not a check: shows the window on a real X server (xvfb-run) with a job and
// takes a picture of the screen for the documentation. Run with
//   LEDBOARD_SCREENSHOT=out.png QT_QPA_PLATFORM=xcb
//   xvfb-run -s "-screen 0 1600x420x24" test_boardwindow
//   --gtest_also_run_disabled_tests --gtest_filter=*Screenshot*
// (one command line).
TEST_F(BoardWindowTest, DISABLED_Screenshot) {
    const QString target = qEnvironmentVariable("LEDBOARD_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "LEDBOARD_SCREENSHOT not set";
    ScriptedBoard board; // so that the status panel shows a live port
    WriteSettings("TLEDOknoX=20\r\nTLEDOknoY=20\r\nTablicaLED=1\r\nTLEDPortCOM=" + board.Path() +
                  "\r\n");
    BoardWindow& w = Create();
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Activated(); }));
    w.SetStatusBarVisible(true);
    BoardContent* job = w.Content();
    job->SetLocked(true);
    job->SetBusNo(17);
    // The bytes are windows-1250: B3 is ł and F3 is ó. The w after them is no hex digit, so the
    // escape ends by itself.
    job->SetJob1("Linia 5 - Dworzec G\xB3\xF3wny");
    job->SetJob2("Peron 3");
    job->SetReadyList("12;34;");
    job->SetQueueList("21 45 8 113");
    job->SetLocked(false);
    w.WMUpdateDisplayBitmap(jpAllButTime);
    QElapsedTimer settle;
    settle.start();
    // The condition is just elapsed time: events keep running for 1.5 seconds, so that the window
    // is painted and the board's answers come in.
    WaitUntil([&] { return settle.elapsed() > 1500; });
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), target});
    ASSERT_TRUE(import.waitForFinished(30000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
}

} // namespace
