// The status page in a real browser: headless Chromium loads it, the board
// picture appears, and a new command line changes it without a reload.

#include "HeadlessBrowser.h"
#include "HttpTestClient.h"
#include "ProgramRun.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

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

} // namespace
