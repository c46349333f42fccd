// ledboard-render, run as built: its raw picture is the model's own drawing.

#include "ContentTestKit.h"
#include "Layout.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace ledboard;

namespace {

const QString Tool = QStringLiteral(LEDBOARD_BIN_DIR "/ledboard-render");

struct ToolRun {
    // Keeps -1 for a tool that did not start, hung or crashed, apart from the codes 0 and 1 the
    // tests look for.
    int ExitCode = -1;
    QByteArray Output;
};

ToolRun RunTool(const QStringList& args) {
    QProcess process;
    // Both output channels are merged, so a message is found in Output whichever one the tool
    // used.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Tool, args);
    ToolRun run;
    // Also false when the program could not be started; the run then returns with -1 and no
    // output.
    if (!process.waitForFinished(60000))
        return run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Output = process.readAll();
    return run;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(Tool.toStdString()))
            GTEST_SKIP() << "ledboard-render is not built";
    }
    TempFolder Dir;
};

TEST_F(RenderTool, RawPictureEqualsTheModelsDrawingOfTheSameContent) {
    const std::string out = (Dir.Path() / "board.bin").string();
    // The same content is given in another form than to the model below: UTF-8 text instead of
    // Windows-1250 bytes, and a ready list with commas and a space instead of semicolons. Equal
    // pictures thus cover the conversions too.
    const ToolRun run = RunTool({"--raw", "-o", QString::fromStdString(out), "--bus", "17",
                                 "--job1", QString::fromUtf8("Linia 5 Łódź Kaliska"), "--job2",
                                 QString::fromUtf8("Peron 3 źródło"), "--ready", "5, 17,230",
                                 "--inverse", "--queue", "12 34 56"});
    ASSERT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    std::ifstream in(out, std::ios::binary);
    // The empty braces stand for the end-of-stream iterator, so the file is read to its end.
    const std::vector<uint8_t> raw{std::istreambuf_iterator<char>(in), {}};

    Layout config;
    // The tool was given no --layout, so the match also requires that it falls back to this
    // layout.
    config.LoadFromIniFile(LEDBOARD_DATA_DIR "/layouts/default.ini");
    BoardContent model;
    BitmapSurface surface(192, 32);
    model.SetConfig(&config);
    model.Matrix = &surface;
    model.ReadyListInverse = true;
    model.SetLocked(true);
    model.SetBusNo(17);
    model.SetJob1("Linia 5 \xA3\xF3\x64\x9F Kaliska");
    model.SetJob2("Peron 3 \x9F\x72\xF3\x64\xB3o");
    model.SetReadyList("5;17;230");
    model.SetQueueList("12 34 56");
    model.SetLocked(false);
    model.Refresh(jpAllButTime);
    // The raw file must hold the bitmap's bytes and nothing else: 24 bands of 32 bytes, 768 in
    // all.
    EXPECT_EQ(raw, surface.Bitmap().Data());
}

TEST_F(RenderTool, WritesAPngOfTheBoard) {
    const std::string out = (Dir.Path() / "board.png").string();
    // Without --raw the output is a PNG.
    const ToolRun run = RunTool({"-o", QString::fromStdString(out), "--bus", "5"});
    ASSERT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    std::ifstream in(out, std::ios::binary);
    // Filled with zeros first, so a file shorter than 8 bytes cannot match the signature.
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
}

TEST_F(RenderTool, RejectsBadInputWithAMessage) {
    struct Case {
        QStringList Args;
        const char* Says;
    };
    // Each message must name what was wrong: the option, the bad list item, the absent file, or
    // the character set, since the Japanese text has no Windows-1250 codes.
    for (const Case& c : {Case{{"--bus", "70000"}, "--bus"}, Case{{"--ready", "5,x"}, "x"},
                          Case{{"--layout", "/nonexistent/layout.ini"}, "does not exist"},
                          Case{{"--job1", QString::fromUtf8("日本")}, "Windows-1250"}}) {
        const ToolRun run =
            RunTool(c.Args + QStringList{"--raw", "-o",
                                         QString::fromStdString((Dir.Path() / "x").string())});
        EXPECT_EQ(run.ExitCode, 1) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(run.Output.contains(c.Says)) << run.Output.toStdString();
    }
}

TEST_F(RenderTool, HelpNamesEveryContentOption) {
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    for (const char* option : {"--layout", "--bus", "--job1", "--job2", "--ready", "--inverse",
                               "--queue", "--time", "--raw"})
        EXPECT_TRUE(run.Output.contains(option)) << option;
}

} // namespace
