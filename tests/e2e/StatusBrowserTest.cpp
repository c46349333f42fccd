// The status page in a real browser: headless Chromium loads it, the board
// picture appears, and a new command line changes it without a reload.

#include "HeadlessBrowser.h"
#include "HttpTestClient.h"
#include "ProgramRun.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QString ShownHashIs(const std::string& hash) {
    return QStringLiteral(
               "(() => { const b = document.getElementById('board');"
               " return b.dataset.frameHash === '%1' && b.complete && b.naturalWidth > 0;"
               " })()")
        .arg(QString::fromStdString(hash));
}

TEST(StatusBrowser, PagePicturesTheBoardAndFollowsItLive) {
    if (HeadlessBrowser::Executable().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it for CI)";
    ProgramRun run;
    run.StartBoard();
    run.WriteSettings();
    run.UseStatusPage();
    run.StartProgram();
    auto boardHash = [&] { return Fnv1aHex(httptest::Get(run.StatusPort, "/board.bin").Body); };
    const std::string blank = boardHash();
    run.Send({"CM_UpdateDisplayBitmap;1;Job;230;Linia 5 \xA3\xF3\x64\x9F Kaliska;Peron 3;1;0",
              "CM_UpdateDisplayBitmap;1;Queue;Kolejka: 41 18 7;1"});
    ASSERT_TRUE(WaitUntil([&] { return boardHash() != blank; }));
    const std::string first = boardHash();

    HeadlessBrowser browser(QStringLiteral("http://127.0.0.1:%1/").arg(run.StatusPort));
    ASSERT_TRUE(browser.WaitUntil(ShownHashIs(first)))
        << browser.Evaluate("document.getElementById('board').outerHTML").toString().toStdString();
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('live').textContent === 'live'"));
    // A mark on this page's life: a reload would lose it.
    browser.Evaluate("window.sameLife = 'yes'");

    run.Send({"CM_UpdateDisplayBitmap;1;Job;17;Linia 12 Dworzec;Peron 1;1;0"});
    ASSERT_TRUE(WaitUntil([&] { return boardHash() != first; }));
    const std::string second = boardHash();
    ASSERT_TRUE(browser.WaitUntil(ShownHashIs(second)));
    EXPECT_EQ(browser.Evaluate("window.sameLife").toString(), "yes");
    const QString history =
        browser.Evaluate("document.getElementById('board').dataset.hashHistory").toString();
    EXPECT_TRUE(history.contains(QString::fromStdString(first))) << history.toStdString();
    EXPECT_TRUE(browser.WaitUntil(
        "document.getElementById('tables').textContent.includes('Linia 12 Dworzec')"));
    EXPECT_TRUE(browser.WaitUntil(
        "document.getElementById('link').textContent.includes('board answering')"));

    // The page as a person sees it; LEDBOARD_STATUS_SCREENSHOT keeps a copy
    // (the README's picture is made so).
    const QByteArray png = browser.Screenshot(1400, 760);
    QImage shot;
    ASSERT_TRUE(shot.loadFromData(png, "PNG"));
    EXPECT_EQ(shot.width(), 1400);
    const QString keep = qEnvironmentVariable("LEDBOARD_STATUS_SCREENSHOT");
    if (!keep.isEmpty()) {
        QFile file(keep);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
}

// The board switched off: the page says so at the top, with the reason and
// since when, and the picture is marked as the program's, not the board's.
// Switched on again, the page is as before. The board's name is the title.
TEST(StatusBrowser, ADarkBoardIsPlainOnThePage) {
    if (HeadlessBrowser::Executable().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it for CI)";
    ProgramRun run;
    run.StartBoard();
    run.WriteSettings("", "[Status]\r\nName=Zajezdnia Kaliska, hala B\r\n");
    run.UseStatusPage();
    run.ExtraArgs << "--headless";
    run.StartProgram();
    run.Send({"CM_UpdateDisplayBitmap;1;Job;230;Linia 5 Kaliska;Peron 3;1;0",
              "CM_UpdateDisplayBitmap;1;Queue;41 18 7;1"});

    HeadlessBrowser browser(QStringLiteral("http://127.0.0.1:%1/").arg(run.StatusPort));
    ASSERT_TRUE(browser.WaitUntil("document.title.startsWith('Zajezdnia Kaliska, hala B')"))
        << browser.Evaluate("document.title").toString().toStdString();
    EXPECT_EQ(browser.Evaluate("document.getElementById('name').textContent").toString(),
              "Zajezdnia Kaliska, hala B");
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('tables').textContent.includes("
                                  "'bus 230 · Linia 5 Kaliska / Peron 3 · queue: 41 18 7')"));
    EXPECT_TRUE(browser.Evaluate("document.getElementById('dark').hidden").toBool());
    // The normal end of a short connection is in the log, and can be hidden.
    const QString logHas =
        "document.getElementById('log').textContent.includes('Connection closed by peer.')";
    ASSERT_TRUE(browser.WaitUntil(logHas));
    browser.Evaluate("document.getElementById('hide-disconnects').click()");
    EXPECT_FALSE(browser.Evaluate(logHas).toBool());

    run.SignalBoard(SIGPWR);
    for (int bus = 1; bus <= 4; ++bus)
        run.Send({"CM_UpdateDisplayBitmap;1;Job;" + std::to_string(bus) + ";Linia " +
                  std::to_string(bus) + ";Peron 1;0;0"});
    ASSERT_TRUE(browser.WaitUntil("!document.getElementById('dark').hidden", 60000));
    EXPECT_EQ(browser.Evaluate("document.getElementById('dark').dataset.reason").toString(),
              "not_answering");
    const QString title =
        browser.Evaluate("document.getElementById('dark-title').textContent").toString();
    EXPECT_TRUE(title.startsWith("Board not answering since ")) << title.toStdString();
    // The moment in the same form as every other time on the page.
    EXPECT_TRUE(QDateTime::fromString(title.section(' ', -1), Qt::ISODate).isValid())
        << title.toStdString();
    EXPECT_TRUE(browser.Evaluate("document.getElementById('caption').textContent")
                    .toString()
                    .contains("not what the drivers see"));
    EXPECT_LT(browser.Evaluate("getComputedStyle(document.getElementById('board')).opacity")
                  .toString()
                  .toDouble(),
              0.7);
    // The hidden lines stay hidden as new ones come.
    EXPECT_FALSE(browser.Evaluate(logHas).toBool());

    const QString keep = qEnvironmentVariable("LEDBOARD_STATUS_DARK_SCREENSHOT");
    if (!keep.isEmpty()) {
        // Shown as a person would find it: the normal disconnects on.
        browser.Evaluate("document.getElementById('hide-disconnects').click()");
        QFile file(keep);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(browser.Screenshot(1400, 900));
    }

    run.SignalBoard(SIGPWR);
    run.Send({"CM_UpdateDisplayBitmap;1;Job;99;Linia 9;Peron 2;0;0"});
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('dark').hidden", 60000));
    EXPECT_TRUE(browser.Evaluate("document.getElementById('caption').textContent")
                    .toString()
                    .contains("as the drivers see it"));
}

} // namespace
