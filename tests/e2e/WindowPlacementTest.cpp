// The board window comes back where it was left, run after run: the built
// program with its windows on an X server of its own (Xvfb), under a window
// manager that decorates the window (openbox) and under none.
#include "ProgramRun.h"

#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>

namespace {

const QString BoardTitle = QStringLiteral("Tablica informacyjna dla kierowców");

// An X server on a display number it picks itself, and optionally openbox on it.
class XDisplay {
public:
    explicit XDisplay(bool windowManager) {
        FServer.start("Xvfb",
                      {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!FServer.waitForStarted(10000))
            return;
        QByteArray number;
        while (!number.contains('\n') && FServer.waitForReadyRead(10000))
            number += FServer.readAllStandardOutput();
        if (!number.contains('\n'))
            return;
        Name = ":" + QString::fromLatin1(number.trimmed());
        if (!windowManager)
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", Name);
        FManager.setProcessEnvironment(env);
        FManager.start("openbox", {});
        // Managing once it has announced itself on the root window.
        if (!FManager.waitForStarted(10000) || !WaitUntil([&] {
                return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
            }))
            Name.clear();
    }
    ~XDisplay() {
        for (QProcess* process : {&FManager, &FServer}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
    // Output of an X client run on this display.
    QString Run(const QString& program, const QStringList& args) const {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", Name);
        client.setProcessEnvironment(env);
        client.start(program, args);
        client.waitForFinished(10000);
        return QString::fromUtf8(client.readAllStandardOutput());
    }
    // The board window's outer corner (its frame's, when it has one) and
    // its client size; nullopt while it is not shown.
    std::optional<QRect> BoardWindow() const {
        const QString client = Run("xwininfo", {"-name", BoardTitle});
        auto number = [](const QString& text, const char* label) -> std::optional<int> {
            const QRegularExpressionMatch m =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"))
                    .match(text);
            return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
        };
        // The client area's place within its parent: the frame a window
        // manager put around it, or the root window.
        const auto x = number(client, "Absolute upper-left X");
        const auto y = number(client, "Absolute upper-left Y");
        const auto inFrameX = number(client, "Relative upper-left X");
        const auto inFrameY = number(client, "Relative upper-left Y");
        const auto width = number(client, "Width");
        const auto height = number(client, "Height");
        if (!x || !y || !inFrameX || !inFrameY || !width || !height ||
            !client.contains("IsViewable"))
            return std::nullopt;
        // Relative and absolute agree when the parent is the root window.
        const bool framed = *inFrameX != *x || *inFrameY != *y;
        return QRect(framed ? *x - *inFrameX : *x, framed ? *y - *inFrameY : *y, *width, *height);
    }

    QString Name;

private:
    QProcess FServer;
    QProcess FManager;
};

bool Installed(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

std::string Value(const std::string& settings, const std::string& key) {
    const std::size_t at = settings.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<none>";
    const std::size_t from = at + key.size() + 2;
    return settings.substr(from, settings.find_first_of("\r\n", from) - from);
}

class WindowPlacementTest : public ::testing::TestWithParam<bool> {};

TEST_P(WindowPlacementTest, TheBoardWindowStaysWhereItWasOverThreeRestarts) {
    for (const char* program : {"Xvfb", "openbox", "xprop", "xwininfo"})
        if (!Installed(program))
            GTEST_SKIP() << program << " is not installed";
    const bool windowManager = GetParam();
    XDisplay display(windowManager);
    ASSERT_FALSE(display.Name.isEmpty()) << "no X server" << (windowManager ? " with openbox" : "");

    ProgramRun run;
    run.StartBoard();
    run.BoardSection = "TLEDZoom=10\r\nTLEDOknoX=100\r\nTLEDOknoY=300\r\n";
    run.WriteSettings("UseTable=1\r\n");
    QProcessEnvironment env = run.Program.processEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display.Name);
    run.Program.setProcessEnvironment(env);

    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        run.StartProgram(false);
        // Shown, fitted to the zoom (no longer the window's design size) and
        // with its outer corner where the settings put it.
        auto placed = [&] {
            const std::optional<QRect> window = display.BoardWindow();
            return window && window->size() != QSize(632, 261) &&
                   window->topLeft() == QPoint(100, 300);
        };
        // And stays there: a late move would show within half a second. A
        // slow start (the sanitizer build on a busy machine) may still be
        // fitting the window when it first matches, so it gets its time.
        auto stays = [&] {
            if (!placed())
                return false;
            QThread::msleep(500);
            return placed();
        };
        const bool cameWhereItWas = WaitUntil(stays, 30000);
        const std::optional<QRect> window = display.BoardWindow();
        ASSERT_TRUE(window.has_value());
        EXPECT_TRUE(cameWhereItWas) << "the window stands at " << window->x() << "," << window->y()
                                    << " size " << window->width() << "x" << window->height();
        ASSERT_EQ(run.StopProgram(), 0);
        EXPECT_EQ(Value(run.Settings(), "TLEDOknoX"), "100");
        EXPECT_EQ(Value(run.Settings(), "TLEDOknoY"), "300");
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowPlacementTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openbox" : "none"; });

} // namespace
