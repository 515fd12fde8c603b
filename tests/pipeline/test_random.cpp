// The made-up file numbers: one sequence, never seeded, the same every run.
// Its own program, so that nothing has drawn from the sequence before.

#include "tests/pipeline/PipelineFixture.h"

#include "platform/forms/Timer.h"
#include "pipeline/modRandom.h"

namespace pipelinetest {
namespace {

class RandomNamesTest : public PipelineTest
{
};

TEST_F(RandomNamesTest, LinkWithoutSlashIsNamedFromTheSequence)
{
    addRows(SiteCode::RapidShare, {"rapidshare-file"});
    p->Slot(SiteCode::RapidShare).rsSite = row(SiteCode::RapidShare, 0);
    p->ParseRapidSharePage("var c=1;");
    p->tmrRapidShare()->setEnabled(false);
    // The first numbers of the sequence on every start of the program.
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::LocalFile), "Rapid 0");
    EXPECT_EQ(modRandom::NextFileNumber(), 850);
    EXPECT_EQ(modRandom::NextFileNumber(), 6013);
    for (int i = 0; i < 1000; ++i) {
        const int n = modRandom::NextFileNumber();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 9999);
    }
}

} // namespace
} // namespace pipelinetest
