/*
 * Tests the tray icon control through its registration and its IDispatch interface. A fixture
 * supplies the library handle and the create, get, put, call and invoke helpers. Registration is
 * checked by reading the class keys' default values, then undone. Other tests check defaults and
 * dispatch errors by DISPID, and show an icon under an owner window while receiving its mouse and
 * balloon events through a Sink. They also cover re-entrant calls from event handlers, property
 * persistence, and when the library may unload.
 */
#include "platform/registry/WinReg.h"
#include "tests/support/TrayTestApi.h"
#include "tests/traycontrol/GlimtrayHost.h"
#include "tests/traycontrol/OwnerWindow.h"
#include "traycontrol/PersistProperties.h"
#include "traycontrol/TrayIconIds.h"

#include <QImage>

using namespace win32;
using com::Variant;
namespace TrayTest = shell::TrayTest;
namespace D = TrayIconIds::Dispid;

namespace {

// The id under which these tests look up the control's icon on its owner.
constexpr UINT kId = 999;

// Reads the default value of a key under HKEY_CLASSES_ROOT, giving "<no key>" or "<no value>" when
// it cannot be read.
QByteArray classesValue(const QByteArray& path)
{
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.constData(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char data[512] = {};
    DWORD size = sizeof data;
    const LONG rc = RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    // The zeroed buffer lets QByteArray stop at the value's first NUL.
    return rc == ERROR_SUCCESS ? QByteArray(data) : QByteArray("<no value>");
}

// A 16 by 16 icon of one colour, so tests can check that the shown icon is the handle they put.
HICON makeIcon(QRgb colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return CreateIconFromImage(image);
}

} // namespace

using TrayIconControl = GlimtrayHost;

TEST_F(TrayIconControl, RegistersBothControlsAndUnregistersThem)
{
    const QByteArray clsid = "CLSID\\{4438397D-C479-4CBE-92BF-E838BDED29C5}";
    EXPECT_EQ(classesValue(clsid + "\\InprocServer32"), QByteArray(GLIMTRAY_LIBRARY));
    EXPECT_EQ(classesValue("Noctilux.TrayIcon\\CLSID"), "{4438397D-C479-4CBE-92BF-E838BDED29C5}");
    EXPECT_EQ(classesValue("Noctilux.ToolTipOnDemand\\CLSID"), "{1DFE34C4-6EE1-4AC4-AAF7-6BA3486206BC}");
    EXPECT_EQ(classesValue(clsid + "\\MiscStatus\\1"), "132497");
    EXPECT_EQ(classesValue(clsid + "\\ToolboxBitmap32"), QByteArray(GLIMTRAY_LIBRARY) + ", 30001");
    EXPECT_EQ(classesValue(clsid + "\\TypeLib"), "{E0461D71-0B0B-472D-B786-4CCFA7317603}");

    // Unregistering removes the class key and the ProgID. Creating by CLSID then fails with
    // class-not-registered.
    auto unreg = reinterpret_cast<com::DllRegisterServerFn>(::dlsym(m_library, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_EQ(classesValue(clsid + "\\InprocServer32"), "<no key>");
    EXPECT_EQ(classesValue(clsid), "<no key>");
    EXPECT_EQ(classesValue("Noctilux.TrayIcon\\CLSID"), "<no key>");
    CLSID id;
    CLSIDFromString(TrayIconIds::Clsid, &id);
    com::Ptr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.out()), REGDB_E_CLASSNOTREG);
}

TEST_F(TrayIconControl, PropertiesByDispidBeforeAnyIcon)
{
    auto tray = create(TrayIconIds::ProgId);
    ASSERT_TRUE(tray);
    // Defaults before Create: visible, interval 500, empty tip, no icon handle, no tracking, not
    // created.
    EXPECT_EQ(get(tray.get(), D::TrayIconVisible), Variant(true));
    EXPECT_EQ(get(tray.get(), D::IconMovementTrackInterval), Variant(500));
    EXPECT_EQ(get(tray.get(), D::ToolTip), Variant(QString()));
    EXPECT_EQ(get(tray.get(), D::IconHandle), Variant(0));
    EXPECT_EQ(get(tray.get(), D::TrackIconMovement), Variant(false));
    EXPECT_EQ(get(tray.get(), D::Created), Variant(false));

    // Put clamps the interval, so -5 is stored as 1.
    put(tray.get(), D::IconMovementTrackInterval, -5);
    EXPECT_EQ(get(tray.get(), D::IconMovementTrackInterval), Variant(1));
    put(tray.get(), D::ToolTip, "Haulwise Download Manager");
    EXPECT_EQ(get(tray.get(), D::ToolTip), Variant(QStringLiteral("Haulwise Download Manager")));
    put(tray.get(), D::TrackIconMovement, true);
    EXPECT_EQ(get(tray.get(), D::TrackIconMovement), Variant(true));

    // With no icon yet, the tray window handle is 0 and IconRect is 16 zero bytes, four 32-bit
    // fields.
    EXPECT_EQ(call(tray.get(), D::CommonControlsVersion), Variant(QStringLiteral("6.0.2900.2180")));
    EXPECT_EQ(call(tray.get(), D::SysTrayHWnd), Variant(0));
    EXPECT_EQ(call(tray.get(), D::IconRect), Variant(QByteArray(16, '\0')));
    // Seeded with 7 and 8 to show that GetIconMiddle writes nothing when there is no icon.
    std::vector<Variant> middle{7, 8};
    EXPECT_EQ(invoke(tray.get(), D::GetIconMiddle, middle), S_OK);
    EXPECT_EQ(middle[0], Variant(7)) << "unchanged without an icon";
    EXPECT_EQ(middle[1], Variant(8));

    std::vector<Variant> none;
    // An unknown DISPID, a text for the icon handle and Create without arguments each give their
    // own dispatch error.
    EXPECT_EQ(invoke(tray.get(), 0x600300ff, none), DISP_E_MEMBERNOTFOUND);
    std::vector<Variant> text{"not a number"};
    EXPECT_EQ(tray->Invoke(D::IconHandle, DISPATCH_PROPERTYPUT, text, nullptr, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(invoke(tray.get(), D::Create, none), DISP_E_BADPARAMCOUNT);
}

TEST_F(TrayIconControl, CreateShowsTheIconAndItsEventsReachTheHost)
{
    TrayTest::RecordingTrayView view;
    OwnerWindow owner;
    auto tray = create(TrayIconIds::ProgId);
    const HICON image = makeIcon(qRgb(255, 255, 0));
    put(tray.get(), D::IconHandle, int(image));
    put(tray.get(), D::ToolTip, "Haulwise Download Manager");
    // The main program's call: the owner alone.
    call(tray.get(), D::Create, {int(owner.hwnd())});
    EXPECT_EQ(get(tray.get(), D::Created), Variant(true));
    // The icon is registered under the owner and kId with the tip and icon that were put before
    // Create.
    auto shown = TrayTest::icon(owner.hwnd(), kId);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tip, "Haulwise Download Manager");
    EXPECT_EQ(shown->icon, image);
    EXPECT_EQ(call(tray.get(), D::SysTrayHWnd), Variant(int(shell::Taskbar::toolbar())));

    Sink events(tray.get(), TrayIconIds::EventsIid);
    // Each mouse message reaches the host as event 1 with the message number: 514, 515 and 517 are
    // WM_LBUTTONUP, WM_LBUTTONDBLCLK and WM_RBUTTONUP. 1024 (WM_USER) arrives as event 2.
    for (UINT m : {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP})
        TrayTest::click(owner.hwnd(), kId, m);
    TrayTest::click(owner.hwnd(), kId, 1024);
    EXPECT_EQ(events.log, (std::vector<std::string>{"1:514", "1:515", "1:517", "2:1024"}));

    // The arguments are icon kind, text, title and timeout; the view records text, title and icon.
    call(tray.get(), D::BalloonTipShow, {1, "3 link(s) added", "Haulwise Download Manager", 3000});
    ASSERT_EQ(view.shown().size(), 1u);
    EXPECT_EQ(view.shown()[0].text, "3 link(s) added");
    EXPECT_EQ(view.shown()[0].title, "Haulwise Download Manager");
    EXPECT_EQ(view.shown()[0].icon, 1u);
    events.log.clear();
    // A click on the balloon arrives as event 4 with 1029, which is WM_USER + 5.
    TrayTest::clickBalloon(owner.hwnd(), kId);
    EXPECT_EQ(events.log, (std::vector<std::string>{"4:1029"}));

    events.log.clear();
    // After a taskbar restart the control raises event 5 without arguments and adds its icon again
    // with the same tip and image.
    TrayTest::restartTaskbar();
    EXPECT_EQ(events.log, (std::vector<std::string>{"5:"}));
    shown = TrayTest::icon(owner.hwnd(), kId);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tip, "Haulwise Download Manager");
    EXPECT_EQ(shown->icon, image);

    std::vector<Variant> middle{0, 0};
    invoke(tray.get(), D::GetIconMiddle, middle);
    const RECT bar = shell::Taskbar::toolbarRect();
    // The middle lies inside the toolbar's area, beyond its left and top edges.
    EXPECT_GT(middle[0].toInt32(), bar.left);
    EXPECT_GT(middle[1].toInt32(), bar.top);
    const QByteArray rect = call(tray.get(), D::IconRect).toBytes();
    ASSERT_EQ(rect.size(), 16);
    // IconRect holds left, top, right and bottom as 32-bit ints. Its horizontal midpoint is the
    // middle's x, e.g. (824 + 840) / 2 = 832.
    const auto* fields = reinterpret_cast<const std::int32_t*>(rect.constData());
    EXPECT_LT(fields[1], fields[3]) << "top above bottom";
    EXPECT_EQ((fields[0] + fields[2]) / 2, middle[0].toInt32());

    // Remove takes the icon away and clears Created.
    call(tray.get(), D::Remove);
    EXPECT_FALSE(TrayTest::icon(owner.hwnd(), kId));
    EXPECT_EQ(get(tray.get(), D::Created), Variant(false));
}

TEST_F(TrayIconControl, CreateArgumentsReplaceOnlyWhatTheyGive)
{
    OwnerWindow owner;
    auto tray = create(TrayIconIds::ProgId);
    const HICON stored = makeIcon(qRgb(1, 2, 3));
    put(tray.get(), D::IconHandle, int(stored));
    put(tray.get(), D::ToolTip, "stored tip");

    // An icon argument of 0 or -4 keeps the stored handle and the stored tip.
    for (int hIcon : {0, -4}) {
        call(tray.get(), D::Create, {int(owner.hwnd()), hIcon});
        EXPECT_EQ(get(tray.get(), D::IconHandle), Variant(int(stored))) << hIcon;
        EXPECT_EQ(TrayTest::icon(owner.hwnd(), kId)->tip, "stored tip");
    }
    const int icons = TrayTest::iconCount();
    // A missing icon with an empty tip empties the tip property and still leaves one icon.
    call(tray.get(), D::Create, {int(owner.hwnd()), Variant::missing(), ""});
    EXPECT_EQ(TrayTest::iconCount(), icons) << "the second Create replaces the first icon";
    EXPECT_EQ(get(tray.get(), D::ToolTip), Variant(QString()));
    EXPECT_EQ(TrayTest::icon(owner.hwnd(), kId)->tip, "Noctilux") << "an empty tip shows the library's title";

    // Only one icon per control, and the control's end removes it.
    tray.reset();
    EXPECT_FALSE(TrayTest::icon(owner.hwnd(), kId));
}

TEST_F(TrayIconControl, CreateOnNoWindowRaisesTheEnginesError)
{
    auto tray = create(TrayIconIds::ProgId);
    const int icons = TrayTest::iconCount();
    std::vector<Variant> args{0};
    com::ExcepInfo excep;
    // A zero window makes Create fail with an exception whose number, source and description are
    // checked below. No icon is added, yet Created reads true, so Remove follows.
    EXPECT_EQ(invoke(tray.get(), D::Create, args, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.number, HRESULT(0x8004331B));
    EXPECT_EQ(excep.source, "Glimtray.WindowProc");
    EXPECT_EQ(excep.description, "Invalid window");
    EXPECT_EQ(TrayTest::iconCount(), icons);
    EXPECT_EQ(get(tray.get(), D::Created), Variant(true)) << "the new object stays current";
    call(tray.get(), D::Remove);
}

TEST_F(TrayIconControl, AnEventHandlerMayRemoveTheIconOrShowABalloon)
{
    TrayTest::RecordingTrayView view;
    OwnerWindow owner;
    auto tray = create(TrayIconIds::ProgId);
    call(tray.get(), D::Create, {int(owner.hwnd())});
    {
        Sink events(tray.get(), TrayIconIds::EventsIid);
        IDispatch* control = tray.get();
        // Runs inside the event: right-up shows a balloon and left-up removes the icon, both
        // through re-entrant calls on the control.
        events.also = [control](DISPID id, std::vector<Variant>& args) {
            if (id == 1 && args[0].toInt32() == 517)
                GlimtrayHost::call(control, D::BalloonTipShow, {2, "from the handler", "", 0});
            if (id == 1 && args[0].toInt32() == 514)
                GlimtrayHost::call(control, D::Remove);
        };
        TrayTest::click(owner.hwnd(), kId, WM_RBUTTONUP);
        ASSERT_EQ(view.shown().size(), 1u);
        EXPECT_EQ(view.shown()[0].text, "from the handler");
        TrayTest::click(owner.hwnd(), kId, WM_LBUTTONUP);
        EXPECT_FALSE(TrayTest::icon(owner.hwnd(), kId));
        // A new icon right away on the same owner.
        call(tray.get(), D::Create, {int(owner.hwnd())});
        EXPECT_TRUE(TrayTest::icon(owner.hwnd(), kId));
    }
    // The host lets go of the control inside its own event.
    {
        Sink events(tray.get(), TrayIconIds::EventsIid);
        // With the sink's source and cookie cleared, the handler's reset of the tray pointer lets
        // go of the control while its own click event is being delivered.
        events.source.reset();
        events.cookie = 0;
        events.also = [&](DISPID, std::vector<Variant>&) { tray.reset(); };
        TrayTest::click(owner.hwnd(), kId, WM_LBUTTONUP);
        EXPECT_FALSE(tray);
        EXPECT_FALSE(TrayTest::icon(owner.hwnd(), kId));
    }
}

TEST_F(TrayIconControl, SavesFourPropertiesAndLoadsThemUnchecked)
{
    auto tray = create(TrayIconIds::ProgId);
    // The control also answers IPersistProperties.
    auto persist = tray.query<IPersistProperties>(IID_IPersistProperties);
    ASSERT_TRUE(persist);
    PropertyBag bag;
    // After InitNew nothing differs from the defaults, so Save writes nothing and the control
    // stays clean.
    EXPECT_EQ(persist->InitNew(), S_OK);
    EXPECT_EQ(persist->Save(bag), S_OK);
    EXPECT_TRUE(bag.empty()) << "defaults are not written";
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    put(tray.get(), D::IconHandle, 5);
    EXPECT_EQ(persist->IsDirty(), S_FALSE) << "IconHandle is not saved";
    put(tray.get(), D::TrackIconMovement, true);
    put(tray.get(), D::ToolTip, "tip");
    put(tray.get(), D::TrayIconVisible, false);
    put(tray.get(), D::IconMovementTrackInterval, 250);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    persist->Save(bag);
    // Saved in this fixed order, whatever order the puts came in.
    ASSERT_EQ(bag.size(), 4u);
    EXPECT_EQ(bag[0].first, "TrayIconVisible");
    EXPECT_EQ(bag[1].first, "ToolTip");
    EXPECT_EQ(bag[2].first, "IconMovementTrackInterval");
    EXPECT_EQ(bag[3].first, "TrackIconMovement");
    EXPECT_EQ(bag[2].second, Variant(250));

    auto loaded = create(TrayIconIds::ProgId);
    // Load stores -5 as given, unlike put, which clamps it. A property absent from the bag keeps
    // its default.
    PropertyBag saved{{"IconMovementTrackInterval", Variant(-5)}, {"ToolTip", Variant("from the form")}};
    EXPECT_EQ(loaded.query<IPersistProperties>(IID_IPersistProperties)->Load(saved), S_OK);
    EXPECT_EQ(get(loaded.get(), D::IconMovementTrackInterval), Variant(-5));
    EXPECT_EQ(get(loaded.get(), D::ToolTip), Variant(QStringLiteral("from the form")));
    EXPECT_EQ(get(loaded.get(), D::TrayIconVisible), Variant(true));
}

TEST_F(TrayIconControl, LibraryCanUnloadOnlyWithoutLiveObjects)
{
    auto canUnload = reinterpret_cast<com::DllCanUnloadNowFn>(::dlsym(m_library, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    {
        auto tray = create(TrayIconIds::ProgId);
        // A live control keeps the library loaded; once the scope drops it, unloading is allowed.
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    EXPECT_EQ(canUnload(), S_OK);
}
