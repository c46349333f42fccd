// ledboard-send: the lines it builds, the text it refuses.
#include <QProcess>
#include <gtest/gtest.h>

#include <string>

namespace {

// Runs ledboard-send as a process of its own and judges it by exit code and output. Send()
// collects both in a ButtonResult; the first two tests pass --print and read the command lines
// from standard output, the third lets the tool try to connect. The codes expected are 0 for
// success, 2 for refused arguments and 1 for a failed connection.
struct ButtonResult {
    int code;
    std::string out;
    std::string err;
};

ButtonResult Send(const QStringList& args) {
    QProcess send;
    send.start(LEDBOARD_BIN_DIR "/ledboard-send", args);
    // Also false when the tool could not be started; -1 then matches none of the codes the tests
    // expect.
    if (!send.waitForFinished(30000))
        return {-1, {}, {}};
    // The output stays raw bytes in std::string, so Windows-1250 text can be compared without
    // decoding.
    return {send.exitCode(), send.readAllStandardOutput().toStdString(),
            send.readAllStandardError().toStdString()};
}

} // namespace

TEST(LedboardSend, BuildsTheCommandLinesInWindows1250) {
    struct Case {
        QStringList args;
        std::string line;
    };
    // The last two fields come from options: --move gives 1 and --erase 2 in the first,
    // --refresh-all 1 in the second, so "--erase --refresh-all" ends in ";2;1". The table is 1
    // unless --table names another. The d of Łódź is written \x64 because a plain d after \xF3
    // would be read as part of the hex escape.
    const Case cases[] = {
        {{"job", "17", QString::fromUtf8("Linia 5 Łódź"), "Peron 3", "--move"},
         "CM_UpdateDisplayBitmap;1;Job;17;Linia 5 \xA3\xF3\x64\x9F;Peron 3;1;0\r\n"},
        {{"job", "4", "", "", "--erase", "--refresh-all", "--table", "2"},
         "CM_UpdateDisplayBitmap;2;Job;4;;;2;1\r\n"},
        {{"ready", "5,17,230", "--inverse"}, "CM_UpdateDisplayBitmap;1;Ready;5,17,230;1;0\r\n"},
        {{"queue", QString::fromUtf8("Kolejka żółta"), "--refresh-all"},
         "CM_UpdateDisplayBitmap;1;Queue;Kolejka \xBF\xF3\xB3ta;1\r\n"},
        {{"idle", "--table", "8"}, "CM_StartDisplayIdle;8\r\n"},
        {{"time"}, "CM_SetDisplayTime;1\r\n"},
        {{"clear"}, "CM_ClearTable;1\r\n"},
        {{"raw", "CM_ClearTable;1", "anything;at;all"}, "CM_ClearTable;1\r\nanything;at;all\r\n"},
        // For a program set to ClientEncoding=utf-8 the text goes as it is,
        // also what Windows-1250 lacks.
        {{"--encoding", "utf-8", "queue", QString::fromUtf8("Łódź 日本")},
         "CM_UpdateDisplayBitmap;1;Queue;\xC5\x81\xC3\xB3"
         "d\xC5\xBA \xE6\x97\xA5\xE6\x9C\xAC;0\r\n"},
        {{"--encoding", "windows-1250", "queue", QString::fromUtf8("Łódź")},
         "CM_UpdateDisplayBitmap;1;Queue;\xA3\xF3\x64\x9F;0\r\n"},
    };
    for (const Case& c : cases) {
        const ButtonResult result = Send(QStringList{"--print"} + c.args);
        EXPECT_EQ(result.code, 0) << c.args.join(' ').toStdString() << result.err;
        EXPECT_EQ(result.out, c.line) << c.args.join(' ').toStdString();
    }
}

TEST(LedboardSend, RefusesTextThatWouldChangeTheCommand) {
    // A semicolon would add a field and a line break would start a second command. The rest are
    // text that Windows-1250 lacks, a bus that is no number or too large, a missing second job
    // line, an unknown command or encoding, and --move with --erase, which share one field.
    const QStringList bad[] = {
        {"job", "17", "A;B", "C"},
        {"job", "17", "A", "B\r\nCM_ClearTable;1"},
        {"queue", "x;1"},
        {"ready", "5;6"},
        {"raw", "CM_ClearTable;1\r\nCM_ClearTable;2"},
        {"queue", QString::fromUtf8("日本")},
        {"job", "bus", "A", "B"},
        {"job", "70000", "A", "B"},
        {"job", "17", "A"},
        {"unknown"},
        {"job", "1", "A", "B", "--move", "--erase"},
        {"--encoding", "latin2", "clear"},
    };
    for (const QStringList& args : bad) {
        const ButtonResult result = Send(QStringList{"--print"} + args);
        EXPECT_EQ(result.code, 2) << args.join(' ').toStdString();
        // Nothing may be printed before the refusal, not even the valid first part of a line.
        EXPECT_TRUE(result.out.empty()) << args.join(' ').toStdString();
        EXPECT_NE(result.err.find("ledboard-send: "), std::string::npos);
    }
}

TEST(LedboardSend, SaysSoWhenNothingListens) {
    // The arguments are valid here, so the code is 1 and not the 2 of a refusal.
    const ButtonResult result = Send({"--port", "1", "clear"});
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("cannot connect"), std::string::npos) << result.err;
}
