#pragma once

#include "tests/support/RecordingPowerOff.h"
#include "downloadlist/DownloadList.h"
#include "pipeline/DownloadPipeline.h"
#include "platform/net/HostMap.h"
#include "downloadlist/LinkWindow.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/pipeline/ServicePages.h"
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
#include <optional>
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

    // Answers the captcha dialog: the text confirmed, or nothing for a dialog
    // closed otherwise. Unset: closed.
    std::function<std::optional<QString>()> onCaptcha;
    int captchaShown = 0;
    std::optional<QString> ShowCaptchaDialog() override
    {
        ++captchaShown;
        return onCaptcha ? onCaptcha() : std::nullopt;
    }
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
    // Pastes text into the list (it must hold `links` links of service
    // code), starts the service and waits until its last row is complete. The
    // first row must have gone through steps and then its transfer to
    // "Complete".
    void pasteAndRun(int code, const QString& text, int links, const QStringList& steps);
    // A fresh list with one row of service code (holding directUrl when
    // given) standing as the service's working row.
    void freshWorkingRow(int code, const QString& link, const QString& directUrl = QString());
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

} // namespace pipelinetest
