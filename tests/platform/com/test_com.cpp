/*
 * Tests the platform's COM layer: GUID text forms, Variant conversions and reference counts,
 * connection points, and an in-process plug-in loaded through the registry. For each test, the
 * PlugIn fixture makes a fresh registry database, loads the probe library with dlopen and calls
 * its DllRegisterServer. Objects are then made the way create() does it, ProgId to CLSID to
 * CoCreateInstance. The member numbers and ids come from ProbeIds.h, so the results checked here
 * are those of ProbePlugIn.cpp's Invoke and window procedure. TearDown closes the library before
 * dropping the database.
 */
#include "platform/com/ComBase.h"
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRegistration.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/EventSink.h"
#include "platform/com/ExcepInfo.h"
#include "platform/com/Variant.h"
#include "platform/forms/TimeSource.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/WinReg.h"
#include "platform/win/WinUser.h"
#include "tests/platform/com/ProbeIds.h"
#include "tests/support/ScopedDatabase.h"
#include "tests/support/ScopedHostMapping.h"
#include "tests/support/ScopedTimeSpeed.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <memory>

using namespace win32;
using com::Ptr;
using com::Variant;

namespace {

// A braced GUID is 38 characters plus the terminator, so 39 is both the buffer size and the count
// StringFromGUID2 must return.
std::string text(const GUID& g)
{
    char buffer[39];
    EXPECT_EQ(StringFromGUID2(g, buffer, sizeof buffer), 39);
    return buffer;
}

QByteArray readSetting(const char* path, const char* name)
{
    HKEY key = 0;
    // Missing keys and values come back as marker texts, so a failed read shows in the assertion
    // message.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    // Zeroed so the value read is terminated even when stored without a terminator; QByteArray
    // stops at the first zero.
    char data[256] = {};
    DWORD size = sizeof data;
    const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? QByteArray(data) : QByteArray("<no value>");
}

} // namespace

TEST(Guid, TextFormRoundTripsAndRejectsMalformedTexts)
{
    GUID g;
    // Lower-case hex is accepted, and the text form is written back in upper case.
    ASSERT_EQ(CLSIDFromString("{4438397d-c479-4cbe-92bf-e838bded29c5}", &g), S_OK);
    EXPECT_EQ(g.Data1, 0x4438397Du);
    EXPECT_EQ(g.Data4[7], 0xC5);
    EXPECT_EQ(text(g), "{4438397D-C479-4CBE-92BF-E838BDED29C5}");
    EXPECT_EQ(text(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");

    // Rejected texts: empty, no braces, one digit short, a hyphen one place late, a non-hex digit,
    // and text after the closing brace.
    for (const char* bad : {"", "4438397D-C479-4CBE-92BF-E838BDED29C5", "{4438397D-C479-4CBE-92BF-E838BDED29C}",
                            "{4438397D-C479-4CBE-92BFE-838BDED29C5}", "{4438397D-C479-4CBE-92BF-E838BDED29CG}",
                            "{4438397D-C479-4CBE-92BF-E838BDED29C5}x"}) {
        GUID out;
        // A non-zero field proves that a failed parse clears the output to GUID_NULL.
        out.Data1 = 7;
        EXPECT_EQ(CLSIDFromString(bad, &out), CO_E_CLASSSTRING) << bad;
        EXPECT_EQ(out, GUID_NULL) << bad;
    }
    char small[38];
    // One byte short of 39 writes nothing and returns 0.
    EXPECT_EQ(StringFromGUID2(g, small, sizeof small), 0);
}

TEST(VariantConversion, FollowsAutomationRules)
{
    struct Case
    {
        Variant value;
        bool intOk;
        int asInt;
        bool asBool;
        QString asText;
    };
    // True converts to -1, doubles round half to even (2.5 to 2, 3.5 to 4), and "true" converts
    // like True. Values outside 32 bits, such as 1<<40 or 0x80000018, fail the integer conversion
    // yet still count as true.
    const Case cases[] = {
        {Variant(), true, 0, false, ""},
        {Variant::missing(), true, 0, false, ""},
        {Variant(true), true, -1, true, "True"},
        {Variant(false), true, 0, false, "False"},
        {Variant(42), true, 42, true, "42"},
        {Variant(2.5), true, 2, true, "2.5"},   // half to even
        {Variant(3.5), true, 4, true, "3.5"},
        {Variant("17"), true, 17, true, "17"},
        {Variant("true"), true, -1, true, "true"},
        {Variant("abc"), false, 0, false, "abc"},
        {Variant(std::int64_t(1) << 40), false, 0, true, "1099511627776"},
        {Variant(0x80000018u), false, 0, true, "2147483672"},
    };
    for (const Case& c : cases) {
        // ok starts opposite to the expected result, so the test sees toInt32 set it.
        bool ok = !c.intOk;
        EXPECT_EQ(c.value.toInt32(&ok), c.asInt) << c.asText.toStdString();
        EXPECT_EQ(ok, c.intOk) << c.asText.toStdString();
        EXPECT_EQ(c.value.toBool(), c.asBool) << c.asText.toStdString();
        EXPECT_EQ(c.value.toString(), c.asText);
    }
}

TEST(VariantObject, HoldsAReferenceWhileItLives)
{
    int events = 0;
    Ptr<com::EventSink> sink = Ptr<com::EventSink>::adopt(
        com::EventSink::create([&](DISPID, std::vector<Variant>&) { ++events; }));
    {
        // A Variant holding an object keeps a reference: copying into b adds one, while moving
        // into c takes a's without adding.
        Variant a(static_cast<IDispatch*>(sink.get()));
        Variant b = a;
        Variant c = std::move(a);
        EXPECT_EQ(b.toObject(), sink.get());
        EXPECT_EQ(c, b);
        EXPECT_EQ(sink->AddRef(), 4u); // ours, b, c and this one
        sink->Release();
    }
    // Once b and c are gone only the adopted reference is left, so AddRef returns 2.
    EXPECT_EQ(sink->AddRef(), 2u);
    sink->Release();
}

namespace {

// An event source for the connection point tests.
class Source final : public IUnknown
{
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Release never deletes, because the source lives on the stack; the count only records
    // references.
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
    com::ConnectionPoint point{IID_IDispatch, this};
};

} // namespace

TEST(ConnectionPoint, RaisesOnSinksInOrderAndCopesWithUnadviseDuringAnEvent)
{
    Source source;
    std::vector<std::string> seen;
    DWORD secondCookie = 0;
    auto first = Ptr<com::EventSink>::adopt(com::EventSink::create([&](DISPID id, std::vector<Variant>& args) {
        seen.push_back("first:" + std::to_string(id));
        // The sink changes args[0] in place and removes the second sink while the event is still
        // being delivered.
        args[0] = Variant(args[0].toInt32() + 1); // by reference
        source.point.Unadvise(secondCookie);
    }));
    auto second = Ptr<com::EventSink>::adopt(com::EventSink::create(
        [&](DISPID id, std::vector<Variant>&) { seen.push_back("second:" + std::to_string(id)); }));
    DWORD firstCookie = 0;
    ASSERT_EQ(source.point.Advise(first.get(), &firstCookie), S_OK);
    ASSERT_EQ(source.point.Advise(second.get(), &secondCookie), S_OK);
    EXPECT_NE(firstCookie, secondCookie);

    std::vector<Variant> args{Variant(1)};
    // Only first runs. The second sink was unadvised before its turn, and fire copes with the list
    // changing under it.
    source.point.fire(3, args);
    EXPECT_EQ(seen, std::vector<std::string>{"first:3"});
    // The increment reaches the caller because the sinks receive the caller's own vector.
    EXPECT_EQ(args[0].toInt32(), 2);
    // The second cookie is already gone and a null sink cannot be advised, so one sink remains.
    EXPECT_EQ(source.point.Unadvise(secondCookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(source.point.Advise(nullptr, &secondCookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(source.point.sinkCount(), 1u);
    source.point.unadviseAll();
    EXPECT_EQ(source.point.sinkCount(), 0u);
}

// The plug-in is loaded through the registry, and shares this process's
// platform: registry connection, host map, clock and window table.
class PlugIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own registry database file in a temporary folder, so registrations do
        // not carry over between tests.
        ASSERT_TRUE(m_dir.isValid());
        m_db = std::make_unique<registry::ScopedDatabase>(m_dir.filePath("registry.sqlite"));
        // RTLD_LOCAL keeps the library's symbols out of the global namespace, so its entry points
        // are looked up with dlsym on this handle.
        m_library = ::dlopen(PROBE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<com::DllRegisterServerFn>(::dlsym(m_library, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    void TearDown() override
    {
        // The library is closed before the database is dropped, the reverse of the order in which
        // SetUp made them.
        if (m_library)
            ::dlclose(m_library);
        m_db.reset();
    }

    Ptr<IDispatch> create()
    {
        CLSID clsid;
        // The ProgId must map back to the probe's CLSID through the keys DllRegisterServer wrote.
        EXPECT_EQ(CLSIDFromProgID(probe::ProgId, &clsid), S_OK);
        EXPECT_EQ(clsid, probe::CLSID_Probe);
        Ptr<IDispatch> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.out()), S_OK);
        return object;
    }

    Variant call(IDispatch* object, DISPID id, std::vector<Variant> args = {}, HRESULT expected = S_OK)
    {
        Variant result;
        // Every call here is a method call with no exception info; a failing result is reported
        // with the member number.
        EXPECT_EQ(object->Invoke(id, DISPATCH_METHOD, args, &result, nullptr), expected) << id;
        return result;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<registry::ScopedDatabase> m_db;
    void* m_library = nullptr;
};

TEST_F(PlugIn, RegistrationWritesTheClassAndProgIdKeys)
{
    char clsid[39];
    StringFromGUID2(probe::CLSID_Probe, clsid, sizeof clsid);
    HKEY key = 0;
    // The class's InprocServer32 default value holds the library path, compared below with the
    // resolved real path of PROBE_PLUGIN.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid + "\\InprocServer32").c_str(),
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    char path[4096] = {};
    DWORD size = sizeof path;
    ASSERT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    char expected[PATH_MAX];
    ASSERT_NE(::realpath(PROBE_PLUGIN, expected), nullptr);
    EXPECT_STREQ(path, expected);

    // DllUnregisterServer has the same signature, so the register function type is reused for it.
    auto unreg = reinterpret_cast<com::DllRegisterServerFn>(::dlsym(m_library, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    CLSID found;
    // After unregistering, the ProgId lookup, the class key and creation all fail.
    EXPECT_EQ(CLSIDFromProgID(probe::ProgId, &found), CO_E_CLASSSTRING);
    Ptr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(probe::CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.out()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid).c_str(), 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(unreg(), S_OK); // nothing left to remove is no failure
}

TEST_F(PlugIn, SharesTheRegistryHostMapClockAndWindowTable)
{
    Ptr<IDispatch> probe = create();
    ASSERT_TRUE(probe);

    call(probe.get(), probe::WriteSetting, {Variant("Colour"), Variant("teal")});
    // The value written by the plug-in is read here through this process's registry calls, so both
    // use one database.
    EXPECT_EQ(readSetting("Software\\HaulwiseProbe", "Colour"), "teal");
    EXPECT_EQ(call(probe.get(), probe::DatabasePath).toString(), registry::databasePath());

    net::ScopedHostMapping mapping(QStringLiteral("files.example"), 4567);
    EXPECT_EQ(call(probe.get(), probe::Resolve, {Variant("FILES.example"), Variant(80)}).toString(),
              "127.0.0.1:4567");

    forms::ScopedTimeSpeed speed(37.0);
    EXPECT_EQ(call(probe.get(), probe::ClockSpeed).toDouble(), 37.0);

    std::vector<std::pair<int, int>> seen;
    auto sink = Ptr<com::EventSink>::adopt(com::EventSink::create([&](DISPID id, std::vector<Variant>& args) {
        if (id == probe::MessageSeen)
            seen.emplace_back(args[0].toInt32(), args[1].toInt32());
    }));
    DWORD cookie = 0;
    // com::advise finds the probe's connection point for its events and advises the sink on it.
    ASSERT_EQ(com::advise(probe.get(), probe::IID_ProbeEvents, sink.get(), &cookie), S_OK);

    const HWND hwnd = call(probe.get(), probe::MakeWindow).toInt32();
    ASSERT_TRUE(IsWindow(hwnd));
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // The window belongs to this process.
    EXPECT_EQ(pid, DWORD(::getpid()));
    // WM_USER + 3 with wParam 9 returns 30, and the event has reached the sink by the time
    // SendMessageA returns.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 3, 9, 0), 30);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{int(WM_USER + 3), 9}}));

    EXPECT_EQ(com::unadvise(probe.get(), probe::IID_ProbeEvents, cookie), S_OK);
    // Advising on any interface id other than the probe's events fails.
    EXPECT_EQ(com::advise(probe.get(), IID_IUnknown, sink.get(), &cookie), CONNECT_E_NOCONNECTION);
    DestroyWindow(hwnd);
}

TEST_F(PlugIn, InvokeReportsErrorsByRefArgumentsAndProperties)
{
    Ptr<IDispatch> probe = create();
    ASSERT_TRUE(probe);

    com::ExcepInfo excep;
    std::vector<Variant> none;
    EXPECT_EQ(probe->Invoke(probe::Fail, DISPATCH_METHOD, none, nullptr, &excep), DISP_E_EXCEPTION);
    // 0x8004331B is 0x80040000 plus 13083.
    EXPECT_EQ(std::uint32_t(excep.number), 0x8004331Bu);
    EXPECT_EQ(excep.source, "ProbeLib.WindowProc");
    EXPECT_EQ(excep.description, "Invalid window");

    std::vector<Variant> byRef{Variant(21)};
    // 21 comes back doubled in the same vector.
    EXPECT_EQ(probe->Invoke(probe::Twice, DISPATCH_METHOD, byRef, nullptr, nullptr), S_OK);
    EXPECT_EQ(byRef[0].toInt32(), 42);
    std::vector<Variant> bad{Variant("many")};
    EXPECT_EQ(probe->Invoke(probe::Twice, DISPATCH_METHOD, bad, nullptr, nullptr), DISP_E_TYPEMISMATCH);

    std::vector<Variant> put{Variant("hello")};
    EXPECT_EQ(probe->Invoke(probe::Text, DISPATCH_PROPERTYPUT, put, nullptr, nullptr), S_OK);
    Variant got;
    EXPECT_EQ(probe->Invoke(probe::Text, DISPATCH_PROPERTYGET, none, &got, nullptr), S_OK);
    EXPECT_EQ(got.toString(), "hello");
    EXPECT_EQ(probe->Invoke(999, DISPATCH_METHOD, none, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(PlugIn, SiteAndUnloadFollowTheObjectsLife)
{
    auto canUnload = reinterpret_cast<com::DllCanUnloadNowFn>(::dlsym(m_library, "DllCanUnloadNow"));
    // With no object alive the library may be unloaded; while one lives, it may not.
    ASSERT_EQ(canUnload(), S_OK);
    Ptr<IDispatch> probe = create();
    ASSERT_TRUE(probe);
    EXPECT_EQ(canUnload(), S_FALSE);

    Ptr<IObjectWithSite> withSite = probe.query<IObjectWithSite>(IID_IObjectWithSite);
    ASSERT_TRUE(withSite);
    Ptr<IUnknown> site;
    // No site is set yet, so GetSite fails and leaves the pointer null.
    EXPECT_EQ(withSite->GetSite(IID_IUnknown, site.out()), E_FAIL);
    EXPECT_FALSE(site);

    // An event sink with no handler serves as the site.
    auto host = Ptr<com::EventSink>::adopt(com::EventSink::create(nullptr));
    EXPECT_EQ(withSite->SetSite(host.get()), S_OK);
    Ptr<IDispatch> back;
    EXPECT_EQ(withSite->GetSite(IID_IDispatch, back.out()), S_OK);
    EXPECT_EQ(back.get(), host.get());
    // The site lacks IObjectWithSite, so its own QueryInterface refusal comes back.
    EXPECT_EQ(withSite->GetSite(IID_IObjectWithSite, site.out()), E_NOINTERFACE);
    EXPECT_EQ(withSite->SetSite(nullptr), S_OK);
    EXPECT_EQ(withSite->GetSite(IID_IUnknown, site.out()), E_FAIL);

    // Both references to the probe are dropped before unloading is allowed again.
    withSite.reset();
    probe.reset();
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(PlugIn, CreationFailsCleanlyForBadLibraryEntries)
{
    struct Case
    {
        const char* path;
        HRESULT expected;
    };
    const Case cases[] = {
        {"/nonexistent/Probe.so", CO_E_DLLNOTFOUND},
        {"libhaulwise_platform.so", CO_E_DLLNOTFOUND}, // never looked for along the search path
        {PLATFORM_LIBRARY, CO_E_ERRORINDLL},           // loads, but is no COM server
    };
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString("{0B0B0B0B-1111-2222-3333-444455556666}", &clsid), S_OK);
    // Each bad entry is registered under a throw-away CLSID, tried, and removed again, so the next
    // case starts clean.
    for (const Case& c : cases) {
        com::ClassRegistration reg{clsid, "Haulwise.Broken", "broken", "Apartment", nullptr};
        ASSERT_EQ(com::registerClass(reg, QString::fromLocal8Bit(c.path)), S_OK);
        Ptr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.out()), c.expected)
            << c.path;
        // A failed creation leaves the out pointer null.
        EXPECT_FALSE(object);
        EXPECT_EQ(com::unregisterClass(reg), S_OK);
    }
    Ptr<IUnknown> object;
    // After the loop the class is no longer registered.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.out()), REGDB_E_CLASSNOTREG);

    // A registered class the library does not hold.
    com::ClassRegistration other{clsid, nullptr, "other", "Apartment", nullptr};
    // No ProgId this time. The CLSID points at the real probe library, whose DllGetClassObject
    // serves only the probe class.
    ASSERT_EQ(com::registerClass(other, QString::fromLocal8Bit(PROBE_PLUGIN)), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.out()),
              CLASS_E_CLASSNOTAVAILABLE);
    // Aggregation is refused.
    Ptr<IUnknown> outer = Ptr<IUnknown>::adopt(com::EventSink::create(nullptr));
    // Passing an outer object asks for aggregation, which creation of the probe class refuses.
    EXPECT_EQ(CoCreateInstance(probe::CLSID_Probe, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, object.out()),
              CLASS_E_NOAGGREGATION);
}
