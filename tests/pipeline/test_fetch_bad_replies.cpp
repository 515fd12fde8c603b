/*
 * Runs every malformed or hostile reply from testsupport::badReplies through FetchPage, once for
 * each of three delivery modes. For each reply the outcome must be one the reply allows, and the
 * page text must match whenever the reply names one. Each fetch must end within the time-out plus
 * two seconds, counted from the later of its start and the server's last activity. Resident
 * memory, sampled after the warm-up cases, may grow by less than 16 MiB over the rest, and no file
 * may appear in the downloads folder.
 */
#include "tests/pipeline/PipelineFixture.h"

#include "platform/forms/TimeSource.h"
#include "platform/forms/Timer.h"
#include "platform/net/XMLHTTP.h"
#include "tests/support/BadReplies.h"
#include "tests/support/ScopedTimeSpeed.h"

namespace pipelinetest {
namespace {

// Names an outcome for failure messages; a value outside the four gives an empty string.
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

// Maps an outcome to the page ending a bad reply lists; everything other than Received and
// BadStatus maps to Expired.
testsupport::BadReply::Page pageEnd(FetchOutcome o)
{
    using P = testsupport::BadReply::Page;
    return o == FetchOutcome::Received ? P::Received : o == FetchOutcome::BadStatus ? P::BadStatus : P::Expired;
}

} // namespace

// The page fetch meets the same malformed and hostile replies as the transfer
// control: each ends as received, as a bad status, or by the shared time-out,
// soon after the server's last word, and the memory stays where it was.
class BadReplyFetch : public PipelineTest, public ::testing::WithParamInterface<testsupport::Delivery>
{
};

TEST_P(BadReplyFetch, EndsRight)
{
    forms::ScopedTimeSpeed fast(testsupport::kBadReplySpeed);
    addRows(SiteCode::RapidShare, {"http://rapidshare.com/files/1/x.html"});
    LinkCursor c = row(SiteCode::RapidShare, 0);
    c.SetField(LinkField::Status, "Starting...");
    p->Slot(SiteCode::RapidShare).rsSite = c;
    testsupport::serveRedirectTargets(server);

    // Memory is sampled once, after the first kWarmUpCases replies, so allocations made on first
    // use are not counted as growth.
    qint64 memoryAfterWarmUp = 0;
    int n = 0;
    for (const testsupport::BadReply& bad : testsupport::badReplies(kRapidHost)) {
        SCOPED_TRACE(bad.name.toStdString() + ", " + testsupport::deliveryName(GetParam()));
        // Routes the test path to this reply, delivered whole, one byte per write, or dripped with
        // pauses.
        server.route("/dir/m", testsupport::delivered(bad.reply, GetParam(), testsupport::kDripPauseMs));
        // Each fetch gets a full time-out of its own.
        p->tmrTimeOut().setEnabled(false);
        net::XMLHTTP request;
        QString page;
        const qint64 started = forms::TimeSource::nowMs();
        const FetchOutcome got = p->FetchPage(SiteCode::RapidShare, request, "GET",
                                              QStringLiteral("http://%1/dir/m").arg(kRapidHost), QString(), &page);
        const qint64 ended = forms::TimeSource::nowMs();
        // A reply may allow more than one ending.
        EXPECT_TRUE(bad.page.contains(pageEnd(got))) << outcomeName(got) << ", status " << request.status();
        if (got == FetchOutcome::Received && !bad.pageText.isNull()) {
            EXPECT_EQ(page.toUtf8(), bad.pageText);
        }
        // Counting from the server's last activity allows a reply that keeps sending to run past a
        // time-out counted from the start.
        EXPECT_LE(ended - qMax(started, server.lastActivityMs()), DownloadPipeline::TimeOutMs + 2000);
        // Drops any connection the reply left open before the next case.
        server.closeAllConnections();
        if (++n == testsupport::kWarmUpCases)
            memoryAfterWarmUp = testsupport::residentKiB();
    }
    if (testsupport::memoryIsMeasurable()) {
        // 16 * 1024 KiB is 16 MiB.
        EXPECT_LT(testsupport::residentKiB() - memoryAfterWarmUp, 16 * 1024);
    }
    EXPECT_TRUE(QDir(downloads()).entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, BadReplyFetch,
                         ::testing::Values(testsupport::Delivery::Whole, testsupport::Delivery::OneByteWrites,
                                           testsupport::Delivery::Dripped),
                         [](const auto& info) { return testsupport::deliveryTestName(info.param); });

} // namespace pipelinetest
