// The shipped extension's background script, run by Node against a stand-in
// of the browser's extension API: its link menu entry sends the link with the
// browser-caught prefix, and a missing host or an error answer leaves no
// unhandled error behind, so the entry keeps working.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

TEST(Extension, TheLinkMenuSendsCaughtLinksAndSwallowsTheHostsFailures)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        GTEST_SKIP() << "Node is not installed (the test command installs it)";
    QProcess run;
    run.start(node, {QStringLiteral(EXTENSION_SCRIPT_RUNNER), QStringLiteral(EXTENSION_BACKGROUND)});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.readAllStandardOutput()).object();
    ASSERT_EQ(report.keys(), QStringList({"error", "missing", "ok", "thrown"}));
    for (const QString& answer : report.keys()) {
        SCOPED_TRACE(answer.toStdString());
        const QJsonObject seen = report.value(answer).toObject();
        const QJsonArray created = seen.value("created").toArray();
        ASSERT_EQ(created.size(), 1);
        EXPECT_EQ(created[0].toObject().value("title").toString(), "Download With Haulwise Download Manager");
        EXPECT_EQ(created[0].toObject().value("contexts").toArray(), QJsonArray({"link"}));
        const QJsonArray sent = seen.value("sent").toArray();
        ASSERT_EQ(sent.size(), 2) << "each click of the entry sends its link, the other menu's click nothing";
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(sent[i].toObject().value("host").toString(), "haulwise_helper");
            EXPECT_EQ(sent[i].toObject().value("message").toObject().value("link").toString(),
                      QStringLiteral(":TALLYTABPORT:http://rapidshare.com/files/%1/%2.zip").arg(i * 2 + 1).arg(i ? "c" : "a"));
        }
        EXPECT_EQ(seen.value("errors").toArray(), QJsonArray());
    }
}

} // namespace
