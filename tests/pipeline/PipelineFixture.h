#pragma once

#include "tests/support/RecordingPowerOff.h"
#include "downloadlist/DownloadList.h"
#include "pipeline/DownloadPipeline.h"
#include "platform/net/HostMap.h"
#include "downloadlist/LinkWindow.h"
#include "tests/support/LoopbackHttpServer.h"
#include "pipeline/PipelineWindow.h"
#include "platform/shell/PowerOff.h"
#include "tests/support/ScopedLocale.h"
#include "tests/support/WaitUntil.h"

#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// Readable texts in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pipelinetest {

using testsupport::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// The main window as the pipeline sees it; records what it is asked, in order.
class FakeWindow : public PipelineWindow
{
public:
    QString folder;
    int create = 0;
    int shutDown = 0;
    mutable QStringList calls;
    // Runs whenever the shut-down check reads chkShutDown.
    std::function<void()> onShutDownQuery;

    QString txtDownloadDir() const override { return folder; }
    int chkCreate() const override { return create; }
    int chkShutDown() const override
    {
        calls << QStringLiteral("chkShutDown");
        if (onShutDownQuery)
            onShutDownQuery();
        return shutDown;
    }
    bool SaveLinkList() override;
    void ShutdownWindows() override
    {
        calls << QStringLiteral("poweroff");
        PipelineWindow::ShutdownWindows();
    }
    void ReleaseRegister() override { calls << QStringLiteral("register"); }
    void RemoveTrayIcon() override { calls << QStringLiteral("tray"); }
    void UnloadForms() override { calls << QStringLiteral("unload"); }
};

class QuietLinkWindow : public LinkWindow
{
public:
    void BalloonTipShow(const QString&, int, const QString&, int) override {}
    void RebindDownloadGrid() override {}
    void HideMediaFireRow() override {}
};

using testsupport::ScopedLocale;

// A fresh list with its eight site rows, a loopback server that plays the
// services' hosts, a download folder in a temporary folder, and the pipeline.
class PipelineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh, empty list with its eight site rows in place of the current one.
    void newList();
    // Appends links to a service; statuses (when given) replace "Waiting".
    void addRows(int code, const QStringList& urls, const QStringList& statuses = {});
    LinkCursor row(int code, int index) const;
    QString field(int code, int index, LinkField f) const { return row(code, index).FieldText(f); }
    QString status(int code, int index) const { return field(code, index, LinkField::Status); }
    // Every Status written to a row, in order.
    QStringList statusLog(int code, int index) const;
    bool waitStatus(int code, int index, const QString& text, int timeoutMs = 20000);

    QString downloads() const { return m_dir.path() + QStringLiteral("/downloads"); }

    QTemporaryDir m_dir;
    LoopbackHttpServer server;
    FakeWindow window;
    QuietLinkWindow linkWindow;
    shell::RecordingPowerOff powerOff;
    std::unique_ptr<DownloadPipeline> p;
    std::shared_ptr<DownloadList> list;
    QList<std::tuple<int, int, QString>> m_statusLog; // site code, row, status
};

// The RapidShare service as the handler knows it: a link page with the
// free-download form, the form's reply with the direct address, the size and
// the countdown, and the file on a download server.
struct RapidShareFile
{
    QString id;
    QString name;
    QByteArray content;
    int waitSeconds = 2;
    bool announceSize = true;

    QString link() const { return QStringLiteral("http://rapidshare.com/files/%1/%2.html").arg(id, name); }
    QString linkPath() const { return QStringLiteral("/files/%1/%2.html").arg(id, name); }
    QString formPath() const { return QStringLiteral("/cgi-bin/dl/%1").arg(id); }
    QString filePath() const { return QStringLiteral("/files/%1/%2").arg(id, name); }
    QByteArray linkPage() const;
    QByteArray freePage() const;
};

constexpr const char* kRapidHost = "rapidshare.com";
constexpr const char* kFileHost = "rs1.rapidshare.com";
// Every other host the services' pages and files are fetched from in the
// tests; all are played by the loopback server, so nothing leaves the machine.
constexpr const char* kServiceHosts[] = {
    "youtube.com",       "www.youtube.com",   "4shared.com",          "www.4shared.com",
    "dc1.4shared.com",   "www.mediafire.com", "dl1.mediafire.com",    "depositfiles.com",
    "www.depositfiles.com", "fileshare5.depositfiles.com",
};

// Scripts the service's three replies for a file.
void serveRapidShare(LoopbackHttpServer& server, const RapidShareFile& f);
Reply htmlReply(const QByteArray& body, int status = 200);
Reply hangingReply();

// A table of cases whose rows carry a `name`: each instance is named after
// its row, in test names and failure output alike.
struct CaseName
{
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        return info.param.name;
    }
};
template <typename T>
    requires requires(const T& t) { std::string(t.name); }
void PrintTo(const T& row, std::ostream* os)
{
    *os << row.name;
}

// kb kilobytes of a pattern that differs with seed.
QByteArray fileContent(int kb, char seed);
// A file's bytes, or "<missing>".
QByteArray readFile(const QString& path);

} // namespace pipelinetest
