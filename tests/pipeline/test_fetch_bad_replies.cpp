#include "tests/pipeline/PipelineFixture.h"

#include "platform/forms/TimeSource.h"
#include "platform/forms/Timer.h"
#include "platform/net/XMLHTTP.h"
#include "tests/support/BadReplies.h"
#include "tests/support/ScopedTimeSpeed.h"

namespace pipelinetest {
namespace {

const char* outcomeName(FetchOutcome o)
{
    switch (o) {
    case FetchOutcome::Received: return "Received";
    case FetchOutcome::BadStatus: return "BadStatus";
    case FetchOutcome::Halted: return "Halted";
    case FetchOutcome::Expired: return "Expired";
    }
    return "";
}

const char* outcomeName(testsupport::BadReply::Page p)
{
    switch (p) {
    case testsupport::BadReply::Page::Received: return "Received";
    case testsupport::BadReply::Page::BadStatus: return "BadStatus";
    case testsupport::BadReply::Page::Expired: return "Expired";
    }
    return "";
}

} // namespace

// The page fetch meets the same malformed and hostile replies as the transfer
// control: each ends as received, as a bad status, or by the shared time-out,
// soon after the server's last word, and the memory stays where it was.
TEST_F(PipelineTest, PageFetchOfBadRepliesEndsRightWhateverTheirDelivery)
{
    using testsupport::Delivery;
    forms::ScopedTimeSpeed fast(100);
    addRows(SiteCode::RapidShare, {"http://rapidshare.com/files/1/x.html"});
    LinkCursor c = row(SiteCode::RapidShare, 0);
    c.SetField(LinkField::Status, "Starting...");
    p->Slot(SiteCode::RapidShare).rsSite = c;
    testsupport::serveRedirectTargets(server);

    qint64 memoryAfterFirstRound = 0;
    for (Delivery d : {Delivery::Whole, Delivery::OneByteWrites, Delivery::Dripped}) {
        for (const testsupport::BadReply& bad : testsupport::badReplies(kRapidHost)) {
            SCOPED_TRACE(bad.name.toStdString() + ", " + testsupport::deliveryName(d));
            server.route("/dir/m", testsupport::delivered(bad.reply, d, 50));
            // Each fetch gets a full time-out of its own.
            p->tmrTimeOut().setEnabled(false);
            net::XMLHTTP request;
            QString page;
            const qint64 started = forms::TimeSource::nowMs();
            const FetchOutcome got = p->FetchPage(SiteCode::RapidShare, request, "GET",
                                                  QStringLiteral("http://%1/dir/m").arg(kRapidHost), QString(), &page);
            const qint64 ended = forms::TimeSource::nowMs();
            EXPECT_STREQ(outcomeName(got), outcomeName(bad.page)) << "status " << request.status();
            if (bad.page == testsupport::BadReply::Page::Received) {
                EXPECT_EQ(page.toUtf8(), bad.pageText);
            }
            EXPECT_LE(ended - qMax(started, server.lastActivityMs()), DownloadPipeline::TimeOutMs + 2000);
            server.closeAllConnections();
        }
        if (memoryAfterFirstRound == 0)
            memoryAfterFirstRound = testsupport::residentKiB();
    }
    EXPECT_LT(testsupport::residentKiB() - memoryAfterFirstRound, 16 * 1024);
    EXPECT_TRUE(QDir(downloads()).entryList(QDir::Files).isEmpty());
}

} // namespace pipelinetest
