/*
 * Drives the tooltip-on-demand control through its dispatch interface inside a GlimtrayHost
 * fixture and checks the tooltip window it makes, using describeToolTip. Each test creates the
 * control, sets properties with put or passes arguments to Show, then compares three things: the
 * window's view, the property values read back with get, and the events a Sink records as short
 * strings such as "1:512". The helpers find tooltips by class name and process id, so the shell's
 * own tips are ignored, and theTip expects exactly one.
 */
#include "platform/win/CommCtrl.h"
#include "platform/win/ToolTipWindow.h"
#include "platform/win/WindowTable.h"
#include "tests/support/ScopedTimeSpeed.h"
#include "tests/support/WaitUntil.h"
#include "tests/traycontrol/GlimtrayHost.h"
#include "tests/traycontrol/OwnerWindow.h"
#include "traycontrol/PersistProperties.h"
#include "traycontrol/ToolTipOnDemandIds.h"

#include "platform/shell/SystemInfo.h"

using namespace win32;
using com::Variant;
namespace D = ToolTipOnDemandIds::Dispid;

namespace {

// Tooltip windows of this process (the taskbar's belong to the shell).
std::vector<HWND> ourToolTips()
{
    std::vector<HWND> all;
    // EnumWindows visits only top-level windows. The captureless lambda converts to the callback
    // type, and the result vector travels through the LPARAM.
    EnumWindows(
        [](HWND w, LPARAM list) {
            char name[64] = {};
            GetClassNameA(w, name, sizeof name);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            // Both tests are needed: the class name marks a tooltip, and the process id keeps out
            // tooltips belonging to other processes.
            if (std::string(name) == TOOLTIPS_CLASSA && pid == GetCurrentProcessId())
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
            // Returning TRUE keeps the enumeration going, so every matching window is collected.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

HWND theTip()
{
    const auto tips = ourToolTips();
    // EXPECT rather than ASSERT lets the test go on. With no tip, 0 is returned and passed on to
    // describeToolTip.
    EXPECT_EQ(tips.size(), 1u);
    return tips.empty() ? 0 : tips.front();
}

win::ToolTipView view(HWND tip)
{
    win::ToolTipView v;
    // If describeToolTip fails, the test is marked failed and a default view is returned.
    EXPECT_TRUE(win::describeToolTip(tip, &v));
    return v;
}

} // namespace

using ToolTipControl = GlimtrayHost;

TEST_F(ToolTipControl, ShowWithoutArgumentsUsesTheStoredSettings)
{
    auto tip = create(ToolTipOnDemandIds::ProgId);
    Sink events(tip.get(), ToolTipOnDemandIds::EventsIid);
    put(tip.get(), D::Prompt, "Three files are waiting");
    put(tip.get(), D::Title, "Downloads");
    put(tip.get(), D::IconType, 1);
    put(tip.get(), D::x, 120);
    put(tip.get(), D::y, 340);
    put(tip.get(), D::Style, 0);
    put(tip.get(), D::Centered, true);
    put(tip.get(), D::ForeColor, 0x0000FF);
    // Show with no arguments takes the prompt, title, icon, position, style and colours from the
    // properties set above.
    call(tip.get(), D::Show);

    const win::ToolTipView v = view(theTip());
    EXPECT_TRUE(v.shown);
    EXPECT_FALSE(v.balloon);
    EXPECT_TRUE(v.centered);
    EXPECT_TRUE(v.topMost) << "no parent: above all other windows";
    EXPECT_EQ(v.text, "Three files are waiting");
    EXPECT_EQ(v.title, "Downloads");
    EXPECT_EQ(v.titleIcon, 1);
    EXPECT_EQ(v.x, 120);
    EXPECT_EQ(v.y, 340);
    EXPECT_EQ(v.textColor, 0x0000FFu);
    EXPECT_EQ(v.backColor, GetSysColor(COLOR_INFOBK)) << "the system's tooltip background by default";
    // Showing raises exactly one event, logged as "3:".
    EXPECT_EQ(events.log, (std::vector<std::string>{"3:"}));
}

TEST_F(ToolTipControl, ArgumentsReplaceTheStoredValuesAnEmptyPromptToo)
{
    auto tip = create(ToolTipOnDemandIds::ProgId);
    put(tip.get(), D::Prompt, "stored");
    // The arguments are positional: icon type, prompt, title, time-out. The missing first one
    // keeps the stored icon, while "" is a real value that replaces the stored prompt.
    call(tip.get(), D::Show, {Variant::missing(), ""});
    // The empty prompt is written back to the property rather than being ignored.
    EXPECT_EQ(get(tip.get(), D::Prompt), Variant(QString()));
    EXPECT_EQ(view(theTip()).text, "");
    EXPECT_TRUE(view(theTip()).balloon) << "balloon style by default";

    // A full argument list writes each value back into its property, as the next checks read.
    call(tip.get(), D::Show, {3, "new prompt", "new title", 0});
    EXPECT_EQ(ourToolTips().size(), 1u) << "each Show replaces the earlier tip";
    EXPECT_EQ(view(theTip()).title, "new title");
    EXPECT_EQ(view(theTip()).titleIcon, 3);
    EXPECT_EQ(get(tip.get(), D::IconType), Variant(3));
    EXPECT_EQ(get(tip.get(), D::Title), Variant(QStringLiteral("new title")));
}

TEST_F(ToolTipControl, APositionWrittenWhileShownMovesTheTipButAStyleDoesNot)
{
    auto tip = create(ToolTipOnDemandIds::ProgId);
    // Style 0 gives a non-balloon tip; with no style set, the tip is a balloon.
    put(tip.get(), D::Style, 0);
    call(tip.get(), D::Show, {0, "p"});
    put(tip.get(), D::x, 500);
    put(tip.get(), D::y, -20);
    EXPECT_EQ(view(theTip()).x, 500);
    EXPECT_EQ(view(theTip()).y, -20);
    put(tip.get(), D::x, -15);
    EXPECT_EQ(view(theTip()).x, -15);
    EXPECT_EQ(view(theTip()).y, -20) << "a point left of the screen stays on its row";
    // Style 1 would normally make a balloon, but written while the tip is shown it leaves the
    // window as it was.
    put(tip.get(), D::Style, 1);
    EXPECT_FALSE(view(theTip()).balloon);

    // 40000 is rejected for y. The test calls Invoke directly, not put, so it can see both the
    // HRESULT and the exception details: number 6, "Overflow".
    std::vector<Variant> far{40000};
    com::ExcepInfo excep;
    EXPECT_EQ(tip->Invoke(D::y, DISPATCH_PROPERTYPUT, far, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.number, 6);
    EXPECT_EQ(excep.description, "Overflow");
}

TEST_F(ToolTipControl, TitleRulesAtCreationAndLater)
{
    auto tip = create(ToolTipOnDemandIds::ProgId);
    // Show's third argument, "First", sets the title while the icon argument is 0.
    call(tip.get(), D::Show, {0, "p", "First"});
    EXPECT_EQ(view(theTip()).title, "First") << "a title without an icon is shown when the tip is made";
    put(tip.get(), D::Title, "Second");
    EXPECT_EQ(view(theTip()).title, "First") << "without an icon a later title is not applied";
    // Giving a non-zero icon makes the stored title "Second" take effect, together with icon 2.
    put(tip.get(), D::IconType, 2);
    EXPECT_EQ(view(theTip()).title, "Second");
    EXPECT_EQ(view(theTip()).titleIcon, 2);
}

TEST_F(ToolTipControl, ColoursAreTranslatedAndReachAShownTip)
{
    auto tip = create(ToolTipOnDemandIds::ProgId);
    call(tip.get(), D::Show, {0, "p"});
    put(tip.get(), D::BackColor, 0x00112233);
    put(tip.get(), D::ForeColor, int(0x80000017)); // the system's tooltip text colour
    // A plain RGB value reaches the window unchanged, whereas the high-bit value is translated to
    // the system colour.
    EXPECT_EQ(view(theTip()).backColor, 0x00112233u);
    EXPECT_EQ(view(theTip()).textColor, GetSysColor(COLOR_INFOTEXT));
    EXPECT_EQ(get(tip.get(), D::BackColor), Variant(0x00112233)) << "the control keeps what it was given";
}

TEST_F(ToolTipControl, TimeOutEndsTheTipAndZeroKeepsIt)
{
    // The time source runs faster, so the 800 ms time-out and the 5000 ms wait below pass quickly.
    forms::ScopedTimeSpeed fast(20);
    auto tip = create(ToolTipOnDemandIds::ProgId);
    Sink events(tip.get(), ToolTipOnDemandIds::EventsIid);
    // This baseline lets the test see exactly one timer added by Show and released when the tip
    // ends.
    const std::size_t timers = win::timerCount();
    call(tip.get(), D::Show, {1, "p", "t", 800});
    EXPECT_EQ(win::timerCount(), timers + 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ourToolTips().empty(); }));
    // The tip ending on its time-out raises "2:" after the "3:" of showing.
    EXPECT_EQ(events.log, (std::vector<std::string>{"3:", "2:"}));
    EXPECT_EQ(win::timerCount(), timers);

    events.log.clear();
    // A time-out of 0 creates no timer, so the tip stays until Destroy.
    put(tip.get(), D::TimeOut, 0);
    call(tip.get(), D::Show, {Variant::missing(), "stays"});
    const qint64 until = forms::TimeSource::nowMs() + 5000;
    testsupport::waitUntil([&] { return forms::TimeSource::nowMs() > until; });
    EXPECT_EQ(ourToolTips().size(), 1u);
    call(tip.get(), D::Destroy);
    EXPECT_TRUE(ourToolTips().empty());
    // Destroy ends the tip with the same "2:" event that a time-out raises.
    EXPECT_EQ(events.log, (std::vector<std::string>{"3:", "2:"}));
}

TEST_F(ToolTipControl, MouseOnTheTipRaisesEventsAndAHandlerMayDestroyIt)
{
    auto tip = create(ToolTipOnDemandIds::ProgId);
    Sink events(tip.get(), ToolTipOnDemandIds::EventsIid);
    call(tip.get(), D::Show, {0, "p"});
    const HWND hwnd = theTip();
    events.log.clear();
    // SendMessageA is synchronous, so each event has been logged before the call returns. Each
    // entry carries the message number: WM_MOUSEMOVE gives "1:512".
    for (UINT m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDBLCLK})
        SendMessageA(hwnd, m, 0, 0);
    EXPECT_EQ(events.log, (std::vector<std::string>{"1:512", "1:513", "1:517", "1:521"}));

    // A raw pointer is enough because tip keeps the control alive for the whole test.
    IDispatch* control = tip.get();
    // also runs for every event the sink receives. Here it destroys the control's tip from inside
    // the mouse event handler.
    events.also = [control](DISPID id, std::vector<Variant>&) {
        if (id == ToolTipOnDemandIds::Event::MouseEvents)
            GlimtrayHost::call(control, D::Destroy);
    };
    events.log.clear();
    SendMessageA(hwnd, WM_LBUTTONUP, 0, 0);
    // The window is gone even though it was destroyed while handling its own message. Its mouse
    // event is still logged, followed by the "2:" of its end.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(events.log, (std::vector<std::string>{"1:514", "2:"}));
}

TEST_F(ToolTipControl, AParentGivesTheToolItsClientAreaAndNoTopMost)
{
    OwnerWindow parent;
    auto tip = create(ToolTipOnDemandIds::ProgId);
    // The parent is given as an integer window handle.
    put(tip.get(), D::ParentHwnd, int(parent.hwnd()));
    call(tip.get(), D::Show, {0, "p"});
    EXPECT_FALSE(view(theTip()).topMost);
    // The control's end takes its tip with it.
    tip.reset();
    EXPECT_TRUE(ourToolTips().empty());
}

TEST_F(ToolTipControl, ATipWindowThatCannotBeMadeRaisesTheSystemError)
{
    auto tip = create(ToolTipOnDemandIds::ProgId);
    Sink events(tip.get(), ToolTipOnDemandIds::EventsIid);
    put(tip.get(), D::ParentHwnd, 0x7FFF0000); // no such window
    std::vector<Variant> none;
    com::ExcepInfo excep;
    // Creating the window fails, and the system error is raised as the exception: 1400, "Invalid
    // window handle.", with source "Noctilux". No tip is left and no event is raised.
    EXPECT_EQ(invoke(tip.get(), D::Show, none, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.number, 1400);
    EXPECT_EQ(excep.source, "Noctilux");
    EXPECT_EQ(excep.description, "Invalid window handle.");
    EXPECT_TRUE(ourToolTips().empty());
    EXPECT_TRUE(events.log.empty());
}

TEST_F(ToolTipControl, SavedPropertiesRoundTrip)
{
    auto tip = create(ToolTipOnDemandIds::ProgId);
    auto persist = tip.query<IPersistProperties>(IID_IPersistProperties);
    ASSERT_TRUE(persist);
    PropertyBag bag;
    persist->Save(bag);
    // A freshly created control saves nothing, so only values that were set go into the bag.
    EXPECT_TRUE(bag.empty());
    put(tip.get(), D::BackColor, 0x00FFEEDD);
    put(tip.get(), D::TimeOut, 4000);
    put(tip.get(), D::Title, "t");
    put(tip.get(), D::x, 3);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    persist->Save(bag);
    std::vector<QString> names;
    for (const auto& [name, value] : bag)
        names.push_back(name);
    // The saved order comes from the control, not from the order of the puts: x comes first
    // although it was set last.
    EXPECT_EQ(names, (std::vector<QString>{"x", "BackColor", "Title", "TimeOut"}));

    auto loaded = create(ToolTipOnDemandIds::ProgId);
    loaded.query<IPersistProperties>(IID_IPersistProperties)->Load(bag);
    EXPECT_EQ(get(loaded.get(), D::BackColor), Variant(0x00FFEEDD));
    EXPECT_EQ(get(loaded.get(), D::TimeOut), Variant(4000));
    // Style is absent from the bag, so the loaded control keeps its default of 1.
    EXPECT_EQ(get(loaded.get(), D::Style), Variant(1));
}
