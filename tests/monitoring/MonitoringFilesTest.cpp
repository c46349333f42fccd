// What monitoring/ ships, checked with Prometheus's own tool: the rules and
// the scrape example load, each alert fires when its fault lasts long enough
// and stays quiet otherwise (tests/monitoring/ledboard-alerts-test.yml), and
// the dashboard is well-formed. The rules against a live program are in
// tests/e2e/PrometheusTest.cpp.

#include "AlertRulesCopy.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace {

const QString Monitoring = QStringLiteral(LEDBOARD_SOURCE_DIR "/monitoring/");

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class Promtool : public testing::Test {
protected:
    void SetUp() override {
        Tool = QStandardPaths::findExecutable("promtool");
        if (Tool.isEmpty())
            GTEST_SKIP() << "promtool is not installed (scripts/deps.sh installs prometheus)";
    }
    // Exit code; the output in `output`.
    int Run(const QStringList& args, std::string& output) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(Tool, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        output = process.readAll().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString Tool;
};

TEST_F(Promtool, ChecksTheShippedRulesAndScrapeExample) {
    std::string output;
    EXPECT_EQ(Run({"check", "rules", Monitoring + "ledboard-alerts.yml"}, output), 0) << output;
    EXPECT_NE(output.find("SUCCESS: 6 rules found"), std::string::npos) << output;
    // The example names the rules beside it, so promtool loads them too.
    EXPECT_EQ(Run({"check", "config", Monitoring + "prometheus-example.yml"}, output), 0) << output;
    EXPECT_NE(output.find("1 rule files found"), std::string::npos) << output;
}

TEST_F(Promtool, EachAlertFiresWhenItsFaultLastsAndOnlyThen) {
    QTemporaryDir dir;
    const std::string rules = ReadAll(Monitoring + "ledboard-alerts.yml").toStdString();
    QFile copy(dir.filePath("ledboard-alerts.yml"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(QByteArray::fromStdString(alertrules::TestCopy(rules, /*dropAnnotations=*/true)));
    copy.close();
    const QString cases = dir.filePath("ledboard-alerts-test.yml");
    ASSERT_TRUE(
        QFile::copy(LEDBOARD_SOURCE_DIR "/tests/monitoring/ledboard-alerts-test.yml", cases));
    std::string output;
    EXPECT_EQ(Run({"test", "rules", cases}, output), 0) << output;
}

TEST(MonitoringFiles, DashboardIsGrafanaJsonOverOurMetrics) {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(ReadAll(Monitoring + "ledboard-dashboard.json"), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject dashboard = document.object();
    EXPECT_FALSE(dashboard["title"].toString().isEmpty());
    EXPECT_FALSE(dashboard["uid"].toString().isEmpty());
    // The data source is picked on import, not a uid of our Grafana.
    EXPECT_EQ(dashboard["templating"].toObject()["list"].toArray()[0].toObject()["type"],
              "datasource");
    std::set<int> ids;
    int targets = 0;
    for (const QJsonValue& value : dashboard["panels"].toArray()) {
        const QJsonObject panel = value.toObject();
        EXPECT_TRUE(ids.insert(panel["id"].toInt()).second) << "panel id repeated";
        for (const QJsonValue& target : panel["targets"].toArray()) {
            const QJsonObject t = target.toObject();
            EXPECT_EQ(t["datasource"].toObject()["uid"].toString(), "${datasource}");
            const QString expr = t["expr"].toString();
            EXPECT_TRUE(expr.contains("ledboard_") || expr.startsWith("up{")) << expr.toStdString();
            ++targets;
        }
    }
    EXPECT_GE(targets, 8);
}

} // namespace
