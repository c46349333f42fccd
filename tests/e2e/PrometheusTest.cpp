// A real Prometheus watches the running program: it scrapes /metrics from
// a headless run on the virtual board, the shipped alert rules (a copy with
// every `for:` shortened to seconds) say "not answering" once the board is
// switched off and resolve once it is back, and every query of the shipped
// dashboard finds its series. promtool's linter passes the live /metrics.

#include "AlertRulesCopy.h"
#include "HttpTestClient.h"
#include "ProgramRun.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString Monitoring = QStringLiteral(LEDBOARD_SOURCE_DIR "/monitoring/");
const char* const BoardName = "Zajezdnia Kaliska, hala B";

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class PrometheusTest : public testing::Test {
protected:
    void SetUp() override {
        Executable = QStandardPaths::findExecutable("prometheus");
        if (Executable.isEmpty())
            GTEST_SKIP() << "prometheus is not installed (scripts/deps.sh installs it for CI)";
        Run.StartBoard();
        Run.WriteSettings("", std::string("[Status]\r\nName=") + BoardName + "\r\n");
        Run.UseStatusPage();
        Run.ExtraArgs << "--headless";
        Run.StartProgram();
        StartPrometheus();
    }
    void TearDown() override {
        if (Server.state() != QProcess::NotRunning) {
            Server.terminate();
            if (!Server.waitForFinished(15000))
                Server.kill();
        }
    }

    // One scrape and one rule evaluation a second.
    void StartPrometheus() {
        const std::string rules = ReadAll(Monitoring + "ledboard-alerts.yml").toStdString();
        WriteFile(Run.Dir.filePath("rules.yml"),
                  QByteArray::fromStdString(alertrules::TestCopy(rules, false, "2s")));
        WriteFile(Run.Dir.filePath("prometheus.yml"),
                  QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                 "rule_files: [rules.yml]\n"
                                 "scrape_configs:\n  - job_name: ledboard\n"
                                 "    static_configs:\n"
                                 "      - targets: ['127.0.0.1:%1']\n"
                                 "        labels: {depot: Kaliska}\n")
                      .arg(Run.StatusPort)
                      .toUtf8());
        ApiPort = FreeTcpPort();
        Server.setProcessChannelMode(QProcess::MergedChannels);
        Server.start(Executable, {"--config.file=" + Run.Dir.filePath("prometheus.yml"),
                                  "--storage.tsdb.path=" + Run.Dir.filePath("tsdb"),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(ApiPort),
                                  "--log.level=warn"});
        ASSERT_TRUE(Server.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([&] { return Get("/-/ready").second == 200; }, 30000))
            << Server.readAll().toStdString();
    }

    // Body and HTTP status of a GET on Prometheus's web API.
    std::pair<QByteArray, int> Get(const QString& pathAndQuery) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(ApiPort) + pathAndQuery));
        QNetworkReply* reply = Network.get(request);
        QEventLoop wait;
        QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        wait.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
        reply->abort();
        reply->deleteLater();
        return {body, status};
    }
    // The result vector of an instant query; empty on an error.
    QJsonArray Query(const QString& promql) {
        // Every reserved byte encoded: a '+' left as it is reads as a blank.
        const QByteArray query = QUrl::toPercentEncoding(promql);
        const QJsonObject answer =
            QJsonDocument::fromJson(Get("/api/v1/query?query=" + QString::fromLatin1(query)).first)
                .object();
        EXPECT_EQ(answer["status"].toString(), "success")
            << promql.toStdString() << ": " << answer["error"].toString().toStdString();
        return answer["data"].toObject()["result"].toArray();
    }
    QJsonArray FiringNotAnswering() {
        return Query("ALERTS{alertname=\"LedBoardNotAnswering\",alertstate=\"firing\"}");
    }

    ProgramRun Run;
    QString Executable;
    QProcess Server;
    uint16_t ApiPort = 0;
    QNetworkAccessManager Network;
};

TEST_F(PrometheusTest, NotAnsweringFiresWhileTheBoardIsOffAndResolvesWhenItIsBack) {
    ASSERT_TRUE(WaitUntil([&] { return !Query("up{job=\"ledboard\"} == 1").isEmpty(); }, 30000))
        << "Prometheus never scraped the program";
    ASSERT_TRUE(WaitUntil(
        [&] { return !Query("ledboard_link_state{state=\"answering\"} == 1").isEmpty(); }));
    EXPECT_TRUE(FiringNotAnswering().isEmpty());

    Run.SignalBoard(SIGPWR);
    for (int bus = 1; bus <= 4; ++bus)
        Run.Send({"CM_UpdateDisplayBitmap;1;Job;" + std::to_string(bus) + ";Off;Off;0;0"});
    ASSERT_TRUE(WaitUntil([&] { return !FiringNotAnswering().isEmpty(); }, 60000))
        << QJsonDocument(Query("ALERTS")).toJson().toStdString();
    // The alert names the board and where it is.
    const QJsonObject labels = FiringNotAnswering()[0].toObject()["metric"].toObject();
    EXPECT_EQ(labels["name"].toString(), BoardName);
    EXPECT_EQ(labels["depot"].toString(), "Kaliska");
    EXPECT_EQ(labels["severity"].toString(), "critical");
    // The rule's annotations render with the board's name.
    const QJsonArray alerts = QJsonDocument::fromJson(Get("/api/v1/alerts").first)
                                  .object()["data"]
                                  .toObject()["alerts"]
                                  .toArray();
    bool summarised = false;
    for (const QJsonValue& alert : alerts)
        summarised |= alert.toObject()["annotations"].toObject()["summary"].toString() ==
                      QStringLiteral("Board %1 does not answer").arg(BoardName);
    EXPECT_TRUE(summarised) << QJsonDocument(alerts).toJson().toStdString();

    Run.SignalBoard(SIGPWR);
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;99;On;On;0;0"});
    EXPECT_TRUE(WaitUntil([&] { return FiringNotAnswering().isEmpty(); }, 60000))
        << "the alert never resolved";
}

// Every query of the dashboard finds a series of this board, so none of its
// panels is empty for want of a metric or a label.
TEST_F(PrometheusTest, EveryDashboardQueryFindsTheBoard) {
    Run.Send({"CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;0;0"});
    const QJsonArray panels =
        QJsonDocument::fromJson(ReadAll(Monitoring + "ledboard-dashboard.json"))
            .object()["panels"]
            .toArray();
    ASSERT_FALSE(panels.isEmpty());
    for (const QJsonValue& panel : panels) {
        for (const QJsonValue& target : panel.toObject()["targets"].toArray()) {
            const QString expr = target.toObject()["expr"].toString();
            // rate() needs two scrapes in its window.
            EXPECT_TRUE(WaitUntil([&] { return !Query(expr).isEmpty(); }, 30000))
                << panel.toObject()["title"].toString().toStdString() << ": " << expr.toStdString();
            const QJsonObject metric = Query(expr)[0].toObject()["metric"].toObject();
            if (expr.contains("group_left (name)")) {
                EXPECT_EQ(metric["name"].toString(), BoardName) << expr.toStdString();
            }
        }
    }
}

// The live /metrics as promtool's linter reads it: names, units, suffixes
// and help texts by the conventions.
TEST_F(PrometheusTest, LiveMetricsPassPromtoolsLinter) {
    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool is not installed";
    const std::string metrics = httptest::Get(Run.StatusPort, "/metrics").Body;
    ASSERT_FALSE(metrics.empty());
    QProcess lint;
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(promtool, {"check", "metrics"});
    ASSERT_TRUE(lint.waitForStarted(10000));
    lint.write(QByteArray::fromStdString(metrics));
    lint.closeWriteChannel();
    ASSERT_TRUE(lint.waitForFinished(30000));
    const std::string findings = lint.readAll().toStdString();
    EXPECT_EQ(lint.exitCode(), 0) << findings;
    EXPECT_EQ(findings, "") << findings;
}

} // namespace
