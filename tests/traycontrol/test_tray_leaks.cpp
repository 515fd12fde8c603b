/*
 * Stress-tests a tray control for leaks by recording five process-wide counts: live windows,
 * window properties, timers, live shell allocations and icons. After one warm-up round it creates,
 * shows and drops ten thousand controls, then asks one control for its icon middle ten thousand
 * times. Each phase must leave the counts where they were, and the shell's overrun counter must
 * end where it started.
 */
#include "platform/win/WindowTable.h"
#include "tests/support/TrayTestApi.h"
#include "tests/traycontrol/GlimtrayHost.h"
#include "tests/traycontrol/OwnerWindow.h"
#include "traycontrol/TrayIconIds.h"

using namespace win32;
using com::Variant;
namespace TrayTest = shell::TrayTest;
namespace D = TrayIconIds::Dispid;

namespace {

// A snapshot that is compared as a whole: the defaulted equality holds only when all five fields
// match.
struct Counts
{
    std::size_t windows, properties, timers;
    int shellAllocations, icons;
    bool operator==(const Counts&) const = default;
};

Counts counts()
{
    return Counts{win::liveWindowCount(), win::propertyCount(), win::timerCount(),
                  TrayTest::liveShellAllocations(), TrayTest::iconCount()};
}

// Lets a failed EXPECT_EQ on two snapshots print every count instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Counts& c)
{
    return os << "windows " << c.windows << ", properties " << c.properties << ", timers " << c.timers
              << ", shell allocations " << c.shellAllocations << ", icons " << c.icons;
}

} // namespace

using TrayLeaks = GlimtrayHost;

TEST_F(TrayLeaks, TenThousandIconsAndLookupsLeaveNothingBehind)
{
    OwnerWindow owner;
    const int overruns = shell::shellProcessCounts().overruns;
    {
        // One round first: the taskbar and the registered message exist from then on.
        auto warm = create(TrayIconIds::ProgId);
        call(warm.get(), D::Create, {int(owner.hwnd())});
    }
    // Taken after the warm-up, so what lives on from the first round is the baseline and not a
    // leak.
    const Counts before = counts();

    // Even rounds also track icon movement. Every third round removes its icon itself; the others
    // leave that to the control's destruction at the end of the round. For example, round 3
    // removes its icon and round 4 does not.
    for (int i = 0; i < 10000; ++i) {
        auto tray = create(TrayIconIds::ProgId);
        put(tray.get(), D::TrackIconMovement, i % 2 == 0);
        call(tray.get(), D::Create, {int(owner.hwnd()), Variant::missing(), QStringLiteral("tip %1").arg(i)});
        call(tray.get(), D::BalloonTipShow, {1, "prompt", "title", 3000});
        if (i % 3 == 0)
            call(tray.get(), D::Remove); // else the control's end removes it
    }
    EXPECT_EQ(counts(), before);

    auto tray = create(TrayIconIds::ProgId);
    call(tray.get(), D::Create, {int(owner.hwnd())});
    for (int i = 0; i < 10000; ++i) {
        std::vector<Variant> middle{0, 0};
        // Each lookup must succeed and give an x above zero; on failure the loop index is printed.
        ASSERT_EQ(invoke(tray.get(), D::GetIconMiddle, middle), S_OK);
        ASSERT_GT(middle[0].toInt32(), 0) << i;
    }
    call(tray.get(), D::Remove);
    tray.reset();
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(shell::shellProcessCounts().overruns, overruns);
}
