/*
 * Tests the lookup that finds the tray icon carrying the marker text among the notification area's
 * tooltip tools and returns its screen rectangle. The parameterised tests run once under an NT and
 * once under a Win9x system version. Each places real icons through TestIcon and compares the
 * result with the taskbar's own tool geometry. It also checks that live shell allocations and the
 * overrun counter end where they began. Further tests cover finding the toolbar under different
 * taskbar layouts, file version texts, text trimming, colour translation and error texts.
 */
#include "tests/support/TrayTestApi.h"
#include "tests/traycontrol/OwnerWindow.h"
#include "traycontrol/mFileVersion.h"
#include "traycontrol/mSystemUtils.h"
#include "traycontrol/mTray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace win32;
namespace TrayTest = shell::TrayTest;

// Found by the test macros through the type's namespace.
namespace win32 {
// Field-by-field comparison so EXPECT_EQ can compare rectangles; RECT{} is the all-zero result of
// a failed lookup.
bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}
} // namespace win32

namespace {

// An icon of its own window in the notification area for the life of a scope.
class TestIcon
{
public:
    // Each icon has its own owner window, so icons sharing id 7 do not clash. Only the tip is set
    // (NIF_TIP).
    explicit TestIcon(const QString& tip)
    {
        m_data.cbSize = sizeof m_data;
        m_data.hWnd = m_owner.hwnd();
        m_data.uID = 7;
        m_data.uFlags = NIF_TIP;
        const QByteArray bytes = tip.toLocal8Bit();
        // At most 127 bytes are copied into the tip array. The value-initialised m_data supplies
        // the terminating zero, so the 127-character tip of the first test fits exactly.
        std::memcpy(m_data.szTip, bytes.constData(), std::min<std::size_t>(bytes.size(), 127));
        Shell_NotifyIconA(NIM_ADD, &m_data);
    }
    ~TestIcon() { Shell_NotifyIconA(NIM_DELETE, &m_data); }

private:
    OwnerWindow m_owner;
    NOTIFYICONDATAA m_data{};
};

// Turns a tool's toolbar-relative rectangle into screen coordinates: with the toolbar at left 800
// and a tool at left 24, the screen left is 824.
RECT screenRectOf(int position)
{
    const RECT bar = shell::Taskbar::toolbarRect();
    const RECT r = shell::Taskbar::toolRect(position);
    return RECT{bar.left + r.left, bar.top + r.top, bar.left + r.right, bar.top + r.bottom};
}

struct Platform
{
    const char* name;
    DWORD id, major, minor;
};

// Names each instantiation by its platform in gtest's output.
void PrintTo(const Platform& p, std::ostream* os)
{
    *os << p.name;
}

class Locator : public ::testing::TestWithParam<Platform>
{
protected:
    void SetUp() override { shell::Taskbar::ensure(); }
    // A member, so the system version is in force for the fixture's whole life. GetParam supplies
    // the platform id, major and minor.
    TrayTest::ScopedSystemVersion m_system{GetParam().id, GetParam().major, GetParam().minor};
};

} // namespace

// Platform ids 2 and 1 with versions 5.1 and 4.90. The lambda gives the test names their NT or
// Win9x suffix.
INSTANTIATE_TEST_SUITE_P(Systems, Locator,
                         ::testing::Values(Platform{"NT", 2, 5, 1}, Platform{"Win9x", 1, 4, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Locator, FindsTheMarkerToolAndGivesEverythingBack)
{
    const int allocations = TrayTest::liveShellAllocations();
    const int overruns = shell::shellProcessCounts().overruns;
    TestIcon first(QString(127, QLatin1Char('x'))); // the longest tip an icon has
    TestIcon second(QStringLiteral("second"));
    TestIcon marked(mTray::MarkerText());
    TestIcon decoy(mTray::MarkerText()); // a later tool with the same text loses

    // The marker is the third icon, at tool index 2. The decoy at index 3 carries the same text,
    // but the earlier tool wins.
    EXPECT_EQ(mTray::GetTrayIconRect(), screenRectOf(2));
    EXPECT_EQ(TrayTest::liveShellAllocations(), allocations);
    EXPECT_EQ(shell::shellProcessCounts().overruns, overruns);

    const auto& tools = mTray::Tools();
    // One record per icon, four in all.
    ASSERT_EQ(tools.size(), 4u) << "the icons' tooltip, not the one with TTS_NOPREFIX";
    EXPECT_EQ(tools[0].Text, QString(127, QLatin1Char('x')));
    EXPECT_EQ(tools[1].Text, "second");
    // The records keep tool rectangles relative to the toolbar, unlike the screen rectangle
    // returned above.
    EXPECT_EQ(tools[1].ToolInfo.left, shell::Taskbar::toolRect(1).left);
}

TEST_P(Locator, AnEmptyNotificationAreaGivesZeros)
{
    ASSERT_EQ(TrayTest::iconCount(), 0);
    EXPECT_EQ(mTray::GetTrayIconRect(), RECT{});
    // With no icons, the tool list still holds one record, and its window handle is zero.
    ASSERT_EQ(mTray::Tools().size(), 1u);
    EXPECT_EQ(mTray::Tools()[0].ToolInfo.hwnd, 0u);
}

TEST_P(Locator, AnUnknownMarkerGivesZeros)
{
    TestIcon other(QStringLiteral("wAnTeD tRaY iCoN 1"));
    // An icon whose text is not the marker gives the zero rectangle too.
    EXPECT_EQ(mTray::GetTrayIconRect(), RECT{});
}

TEST_P(Locator, BuffersThatCannotBeHadEndTheLookupWithNothingLeftBehind)
{
    TestIcon marked(mTray::MarkerText());
    const int allocations = TrayTest::liveShellAllocations();
    // Room for the record but not the text, then for nothing at all.
    for (std::size_t quota : {std::size_t(100), std::size_t(10)}) {
        // A 100-byte quota fits the record but not its text, and a 10-byte quota fits nothing.
        // Each time the lookup yields zeros and frees what it took; once the quota ends, the same
        // lookup finds tool 0.
        TrayTest::ScopedShellMemoryQuota limit(quota);
        EXPECT_EQ(mTray::GetTrayIconRect(), RECT{}) << quota;
        EXPECT_EQ(TrayTest::liveShellAllocations(), allocations) << quota;
    }
    EXPECT_EQ(mTray::GetTrayIconRect(), screenRectOf(0));
}

TEST_P(Locator, ManyLookupsLeaveNoMemoryInTheTaskbar)
{
    TestIcon marked(mTray::MarkerText());
    const int allocations = TrayTest::liveShellAllocations();
    // Five hundred lookups must each find tool 0 without growing the live allocations in the
    // taskbar's process.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(mTray::GetTrayIconRect(), screenRectOf(0));
    EXPECT_EQ(TrayTest::liveShellAllocations(), allocations);
}

TEST(TrayToolbar, IsFoundUnderThePagerOrWithoutIt)
{
    {
        // Default layout: the toolbar is found and its class is reported as ToolbarWindow32.
        TrayTest::ScopedTaskbarLayout layout(shell::Taskbar::Layout{});
        EXPECT_EQ(mTray::GetSysTrayToolbar(), shell::Taskbar::toolbar());
        EXPECT_EQ(mTray::GetWindowClass(mTray::GetSysTrayToolbar()), "ToolbarWindow32");
        EXPECT_EQ(mTray::GetTrayNotifyWnd(), shell::Taskbar::notifyWnd());
    }
    {
        shell::Taskbar::Layout noPager;
        // Without the pager, the toolbar is still found and the lookup still works.
        noPager.sysPager = false;
        TrayTest::ScopedTaskbarLayout layout(noPager);
        EXPECT_EQ(mTray::GetSysTrayToolbar(), shell::Taskbar::toolbar());
        TestIcon marked(mTray::MarkerText());
        EXPECT_EQ(mTray::GetTrayIconRect(), screenRectOf(0));
    }
    {
        shell::Taskbar::Layout noToolbar;
        // Without the toolbar, the search returns the last window it reached, the pager.
        noToolbar.toolbar = false;
        TrayTest::ScopedTaskbarLayout layout(noToolbar);
        EXPECT_EQ(mTray::GetWindowClass(mTray::GetSysTrayToolbar()), "SysPager") << "the last window found";
    }
    {
        shell::Taskbar::Layout noTip;
        // Without a tooltip window, even a marked icon gives the zero rectangle.
        noTip.tooltip = false;
        TrayTest::ScopedTaskbarLayout layout(noTip);
        TestIcon marked(mTray::MarkerText());
        EXPECT_EQ(mTray::GetTrayIconRect(), RECT{});
    }
}

TEST(SystemQueries, FileVersionTexts)
{
    EXPECT_EQ(mFileVersion::GetFileVersion("no-such-file.dll"), "");
    {
        // The file name matches regardless of folder and letter case.
        TrayTest::ScopedFileVersion v("sample.dll", shell::FileVersion{true, 0x00060000, 0x0B540A28});
        EXPECT_EQ(mFileVersion::GetFileVersion("C:\\WINDOWS\\system32\\SAMPLE.DLL"), "6.0.2900.2600");
    }
    {
        // (40000 << 16) | 1 gives 40000.1 and 40000 alone gives 0.40000. So the high and low 16
        // bits of each word are two parts, and parts above 32767 print without a sign.
        TrayTest::ScopedFileVersion v("big.dll", shell::FileVersion{true, (40000u << 16) | 1, 40000});
        EXPECT_EQ(mFileVersion::GetFileVersion("big.dll"), "40000.1.0.40000");
    }
    {
        // A zero first word gives an empty text even with a build number present.
        TrayTest::ScopedFileVersion v("zero.dll", shell::FileVersion{true, 0, 5});
        EXPECT_EQ(mFileVersion::GetFileVersion("zero.dll"), "");
    }
    // Only the major part of the real common controls library is pinned, at 6.
    EXPECT_EQ(mFileVersion::GetFileVersion("COMCTL32.DLL").section('.', 0, 0), "6");
}

TEST(SystemQueries, TextsAndColours)
{
    // TrimNull cuts at the first NUL and trims blanks. StripNull of a text starting with NUL gives
    // an empty text.
    EXPECT_EQ(mSystemUtils::TrimNull(QStringLiteral("abc") + QChar(0) + QStringLiteral("  ")), "abc");
    EXPECT_EQ(mSystemUtils::TrimNull(QStringLiteral("  abc  ")), "abc");
    EXPECT_EQ(mTray::StripNull(QChar(0) + QStringLiteral("abc")), "");
    EXPECT_EQ(mTray::StripNull(QStringLiteral("abc")), "abc");

    // 0x80000018 names system colour 24 (COLOR_INFOBK) and resolves to its current value. A plain
    // RGB stays as it is, and a high byte of 2 is dropped. Other high bytes and out-of-range
    // system indices such as 0xFF give -1.
    EXPECT_EQ(mSystemUtils::TranslateColor(LONG(0x80000018)), LONG(GetSysColor(COLOR_INFOBK)));
    EXPECT_EQ(mSystemUtils::TranslateColor(0x00123456), 0x00123456);
    EXPECT_EQ(mSystemUtils::TranslateColor(0x02123456), 0x00123456);
    EXPECT_EQ(mSystemUtils::TranslateColor(0x05000000), -1);
    EXPECT_EQ(mSystemUtils::TranslateColor(LONG(0x800000FF)), -1);

    // 1400 is the invalid-window-handle error; an unknown code gives an empty text.
    EXPECT_EQ(mSystemUtils::GetApiErrorText(1400), "Invalid window handle.");
    EXPECT_EQ(mSystemUtils::GetApiErrorText(987654), "");

    // With no ScopedSystemVersion in force, the loaded info reads NT 5.1.
    mSystemUtils::LoadOSVersionInfo();
    EXPECT_EQ(mSystemUtils::OSInfo().PlatformId, 2u);
    EXPECT_EQ(mSystemUtils::OSInfo().MajorVersion, 5u);
    EXPECT_EQ(mSystemUtils::OSInfo().MinorVersion, 1u);
}
