/*
 * Tests the browser helper object built into BHO_LIBRARY. Each test first creates a registry
 * database in a temporary folder. It then calls the library's DllRegisterServer, lists the class
 * under the browser helper objects key, and saves a Helper Path. BrowserHost opens windows and
 * drives navigations through the object. handedOver reads back the process starts recorded by the
 * fixture's RecordingProcessStart and checks the file and parameters of each. AddressHelpersTest
 * creates the class with CoCreateInstance and calls its address helpers late-bound through
 * IDispatch::Invoke, by DISPID.
 */
#include "common/CRegister.h"
#include "iecatcher/BrowserHelperIds.h"
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "tests/support/BrowserHost.h"
#include "tests/support/RecordingProcessStart.h"
#include "tests/support/ScopedDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace win32;
using com::Variant;

namespace {

const QString kSettings = QStringLiteral("\\Software\\HaulwiseDownloadManager\\");
const QString kHelper = QStringLiteral("/opt/haulwise/HaulwiseDownloadManagerHelper");

class BrowserHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // The database is made first, so registration and the settings written below land in this
        // test's own file.
        db = std::make_unique<registry::ScopedDatabase>(tmp.path() + "/registry.sqlite");
        // Registered as the installer does, listed as the helper program does.
        void* library = dlopen(BHO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto registerServer = reinterpret_cast<com::DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ASSERT_TRUE(reg.REGCreateKey(HKEY_LOCAL_MACHINE, QString(bho::BrowserHelperObjectsKey) + "\\" + bho::ClassText));
        // Every start that handedOver reads must name exactly this file.
        reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "Helper Path", kHelper);
    }

    // Returns the parameters of every recorded start, in order, and fails the test for any start
    // of a file other than kHelper.
    QStringList handedOver() const
    {
        QStringList out;
        for (const auto& r : starts.requests()) {
            EXPECT_EQ(r.file, kHelper);
            out << r.parameters;
        }
        return out;
    }

    QTemporaryDir tmp;
    std::unique_ptr<registry::ScopedDatabase> db;
    CRegister reg;
    shell::RecordingProcessStart starts;
};

TEST_F(BrowserHelperTest, HandsOverHttpAndFtpNavigationsOnlyAndNeverCancels)
{
    BrowserHost host;
    const int w = host.openWindow();
    // Opening one window must attach exactly one helper object, with no failed attachment.
    ASSERT_EQ(host.helperCount(w), 1);
    ASSERT_EQ(host.failedAttachments(w), 0);

    struct Case
    {
        const char* url;
        bool handed;
    };
    const Case cases[] = {
        {"http://rapidshare.com/files/1/a.zip", true},
        {"HTTP://RapidShare.com/files/2/B.zip", true},
        {"ftp://ftp.example/pub/x.tar", true},
        {"Ftp://x", true},
        {"https://secure.example/", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"http://", false},
        {"ftp://", false},
        {"javascript:alert(1)", false},
    };
    QStringList expected;
    for (const Case& c : cases) {
        // navigate returns false for every address, including those handed over, so the object
        // never cancels a navigation.
        EXPECT_FALSE(host.navigate(w, c.url)) << c.url;
        if (c.handed)
            expected << QStringLiteral(":TALLYTABPORT:") + c.url;
    }
    EXPECT_EQ(handedOver(), expected);
}

TEST_F(BrowserHelperTest, EveryFrameIsANavigationOfItsOwn)
{
    BrowserHost host;
    const int w = host.openWindow();
    host.navigate(w, "http://page.example/", {"http://a.example/1", "http://b.example/2", "http://c.example/3"});
    // The page and its three frames each start the helper once, giving four starts.
    EXPECT_EQ(handedOver().size(), 4);
}

TEST_F(BrowserHelperTest, SettingsAreReadAtEveryAttachment)
{
    struct Case
    {
        const char* name;
        const char* helperPath; // null: missing
        const char* clickCapture; // null: missing
        bool catches;
        bool attachFails;
    };
    // A missing ClickCapture catches, "0" turns catching off, and "2" still catches. A missing
    // Helper Path means nothing is started. The text "on" counts as a failed attachment, yet the
    // object still catches.
    const Case cases[] = {
        {"defaults", "/opt/haulwise/HaulwiseDownloadManagerHelper", nullptr, true, false},
        {"click capture 0", "/opt/haulwise/HaulwiseDownloadManagerHelper", "0", false, false},
        {"click capture 2", "/opt/haulwise/HaulwiseDownloadManagerHelper", "2", true, false},
        {"helper path missing", nullptr, "1", false, false},
        {"click capture no number", "/opt/haulwise/HaulwiseDownloadManagerHelper", "on", true, true},
    };
    BrowserHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reg.REGDeleteSetting(HKEY_LOCAL_MACHINE, kSettings, "Helper Path");
        reg.REGDeleteSetting(HKEY_LOCAL_MACHINE, kSettings, "ClickCapture");
        if (c.helperPath)
            reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "Helper Path", c.helperPath);
        if (c.clickCapture)
            reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "ClickCapture", c.clickCapture);
        // Starts pile up across cases, so only the increase caused by this case's window is
        // compared.
        const qsizetype before = starts.requests().size();
        // A new window per case makes the object read the settings just written.
        const int w = host.openWindow();
        EXPECT_EQ(host.failedAttachments(w), c.attachFails ? 1 : 0);
        host.navigate(w, "http://hotfile.com/dl/1/x.rar");
        EXPECT_EQ(starts.requests().size() - before, c.catches ? 1 : 0);
        host.closeWindow(w);
        // Closed: the browser's events no longer reach the object.
    }
}

// The address helpers, called late-bound as any client of the class would.
class AddressHelpersTest : public BrowserHelperTest
{
protected:
    void SetUp() override
    {
        BrowserHelperTest::SetUp();
        // Created in-process and asked for IDispatch, as a scripting client would do.
        ASSERT_EQ(CoCreateInstance(bho::CLSID_CBrowserHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   helper.out()),
                  S_OK);
    }
    // Passes one string argument, requires S_OK, and returns the method's result.
    Variant call(DISPID member, const QString& arg)
    {
        std::vector<Variant> args{Variant(arg)};
        Variant result;
        EXPECT_EQ(helper->Invoke(member, DISPATCH_METHOD, args, &result, nullptr), S_OK);
        return result;
    }
    com::Ptr<IDispatch> helper;
};

TEST_F(AddressHelpersTest, FileAndServerNames)
{
    struct Case
    {
        const char* address;
        const char* file;
        const char* server;
    };
    const Case cases[] = {
        {"http://host.example/dir/file.zip", "file.zip", "host.example"},
        {"http://host.example/dir/file.zip?x=1", "file.zip?x=1", "host.example"},
        {"http://host.example", "", "host.example"},
        {"http://host.example/", "", "host.example"},
        {"HTTP://Host.Example:8080/a/b/", "", "Host.Example:8080"},
        {"ftp://user@ftp.example/pub/x.tar", "x.tar", "ftp.example"},
        {"ftp://ftp.example", "", "ftp.example"},
        {"res://C:\\x.dll/http://inner.example/p/f.exe", "f.exe", "inner.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(call(bho::DISPID_GetFileName, c.address).toString(), c.file);
        EXPECT_EQ(call(bho::DISPID_GetServerName, c.address).toString(), c.server);
    }
}

TEST_F(AddressHelpersTest, ListsOfServersAndTypes)
{
    struct Case
    {
        const char* address;
        bool extPermitted;
    };
    // By default .zip in any case, .r05, .c12 and .mp3 are permitted. Pages, names without an
    // extension and bare folders are not.
    const Case types[] = {
        {"http://h.example/a.r05", true},   {"http://h.example/a.ZIP", true},  {"http://h.example/a.zip", true},
        {"http://h.example/index.html", false}, {"http://h.example/noext", false}, {"http://h.example/", false},
        {"http://h.example/a.c12", true},   {"http://h.example/a.mp3", true},
    };
    for (const Case& c : types)
        EXPECT_EQ(call(bho::DISPID_IsExtPermitted, c.address).toBool(), c.extPermitted) << c.address;

    EXPECT_FALSE(call(bho::DISPID_IsServerPermitted, "http://update.microsoft.com/x").toBool());
    EXPECT_FALSE(call(bho::DISPID_IsServerPermitted, "http://foo.windowsupdate.com/x").toBool()) << "pattern";
    EXPECT_TRUE(call(bho::DISPID_IsServerPermitted, "http://rapidshare.com/files/1").toBool());

    // A semicolon list, matched case-insensitively, in which * stands for any text. The empty and
    // blank entries refuse nothing.
    reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "MonitorServer", "blocked.example;;*cdn*; ");
    EXPECT_FALSE(call(bho::DISPID_IsServerPermitted, "http://Blocked.Example/x").toBool());
    EXPECT_FALSE(call(bho::DISPID_IsServerPermitted, "http://mycdn.net/x").toBool());
    EXPECT_TRUE(call(bho::DISPID_IsServerPermitted, "http://other.example/x").toBool()) << "empty entries match nothing";
    // The saved MonitorTypes list replaces the defaults: .iso now matches in any case and .zip is
    // refused.
    reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "MonitorTypes", ";?;.iso;");
    EXPECT_TRUE(call(bho::DISPID_IsExtPermitted, "http://h.example/a.ISO").toBool());
    EXPECT_FALSE(call(bho::DISPID_IsExtPermitted, "http://h.example/a.zip").toBool());
}

TEST_F(AddressHelpersTest, ValidExtensionsAndFindWin)
{
    for (const char* ok : {"zip", ".tar", "r05", ""})
        EXPECT_TRUE(call(bho::DISPID_IsValidExt, ok).toBool()) << ok;
    for (const char* bad : {"a:b", "a?", "a|b", "a\"", "<a", "a>", "a/b", "a\\b"})
        EXPECT_FALSE(call(bho::DISPID_IsValidExt, bad).toBool()) << bad;

    std::vector<Variant> args{Variant(QStringLiteral(":TALLYTABPORT:http://x.example/f"))};
    Variant result;
    ASSERT_EQ(helper->Invoke(bho::DISPID_FindWin, DISPATCH_METHOD, args, &result, nullptr), S_OK);
    // FindWin, called with a prefixed link, must succeed and return 333.
    EXPECT_EQ(result.toInt32(), 333);
    // A helper made by CoCreateInstance alone has read no settings: no path to start.
    std::vector<Variant> none;
    // A DISPID the class does not have yields DISP_E_MEMBERNOTFOUND, even with no arguments and no
    // result slot.
    EXPECT_EQ(helper->Invoke(0x12345, DISPATCH_METHOD, none, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

} // namespace
