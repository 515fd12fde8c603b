// The options dialog: what it shows of the stored settings, what Apply writes
// (registry values, the session's autostart entry, the running program's
// flags) and that it has the helper program update the browser integration.

#include "tests/mainwindow/MenuFixture.h"

#include "common/CRegister.h"
#include "mainwindow/frmOptions.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/XdgAutostart.h"

#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QTimer>

namespace mainwindowtest {
namespace {

// Tests the options dialog against the settings store, the session's autostart folder and the
// running main window from WiredWindowTest. Each test opens a fresh dialog with open(), changes
// its boxes and presses Apply or Close. It then reads the results back through setting(),
// runValue() and autostartText(), or reopens the dialog to see what it shows. XDG_CONFIG_HOME
// points into the test's own folder, so autostart entries land there and can be checked by path.
// Process starts go to the fixture's starts recorder unless a test removes it, and one test runs a
// real sqlite3 shell to hold the settings database locked.
class OptionsTest : public WiredWindowTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp and cleared only after the base TearDown, so the whole fixture
        // lifetime sees the test's config folder.
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        WiredWindowTest::SetUp();
    }
    void TearDown() override
    {
        WiredWindowTest::TearDown();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A dialog as the Options button makes it, loaded.
    std::unique_ptr<frmOptions> open()
    {
        auto dialog = std::make_unique<frmOptions>();
        // Load must run before the dialog shows the stored values.
        dialog->Load();
        return dialog;
    }
    static QString runValue()
    {
        return CRegister().REGGetSetting(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(), frmOptions::RunValueName(),
                                         QStringLiteral("<none>"));
    }
    QString autostartFile() const { return path("config") + QStringLiteral("/autostart/HaulwiseDownloadManager.desktop"); }
    QString autostartText() const
    {
        QFile f(autostartFile());
        // Gives an empty string when no entry exists.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The dialog's state as "start ie firefox flock startDownload option".
    static QString shown(const frmOptions& d)
    {
        // Six numbers separated by spaces, for example "1 0 1 0 1 1". The last is 0 when the first
        // tab option is checked, 1 for the second, and -1 when neither is.
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(d.chkStart->Value())
            .arg(d.chkIntIE->Value())
            .arg(d.chkIntFireFox->Value())
            .arg(d.chkIntFlock->Value())
            .arg(d.chkStartDownload->Value())
            .arg(d.optNewBrowserTab[0]->isChecked() ? 0 : d.optNewBrowserTab[1]->isChecked() ? 1 : -1);
    }
};

TEST_F(OptionsTest, DialogShowsTheStoredSettings)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> stored;
        bool runValue;
        const char* shown;
    };
    // The three integration boxes tick only on exactly "true"; StartAfterCatch ticks only on "1".
    // The last field is 1 only when DoNothing reads as false ("0" or "False"). Missing, "true" or
    // unreadable text shows 0. chkStart follows whether the Run value exists, not any named
    // setting.
    const Case cases[] = {
        {"nothing stored", {}, false, "0 0 0 0 0 0"},
        {"all on", {{"IE", "true"}, {"FireFox", "true"}, {"Flock", "true"}, {"StartAfterCatch", "1"}, {"DoNothing", "0"}},
         true, "1 1 1 1 1 1"},
        {"only exactly true ticks", {{"IE", "True"}, {"FireFox", "TRUE"}, {"Flock", "yes"}, {"DoNothing", "False"}},
         false, "0 0 0 0 0 1"},
        {"DoNothing as a word", {{"DoNothing", "true"}, {"StartAfterCatch", "0"}}, false, "0 0 0 0 0 0"},
        // Texts the dialog cannot read show the defaults rather than failing.
        {"unreadable texts", {{"StartAfterCatch", "often"}, {"DoNothing", "maybe"}}, false, "0 0 0 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every setting and the Run value are removed first, so no case sees what the previous one
        // stored.
        for (const char* name : {"IE", "FireFox", "Flock", "StartAfterCatch", "DoNothing"})
            CRegister().REGDeleteSetting(win32::HKEY_LOCAL_MACHINE, QString::fromLatin1(StartUp::SettingsKey),
                                         QString::fromLatin1(name));
        CRegister().REGDeleteSetting(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(), frmOptions::RunValueName());
        for (const auto& [name, value] : c.stored)
            StartUp::SaveSetting(QString::fromLatin1(name), QString::fromLatin1(value));
        if (c.runValue)
            CRegister().REGSaveSetting(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(), frmOptions::RunValueName(),
                                       QStringLiteral("/x/y /minimize"));
        EXPECT_EQ(shown(*open()), c.shown);
    }
}

TEST_F(OptionsTest, ApplyWritesEverySettingChangesTheFlagsAndStartsTheHelperOnce)
{
    // "True" with a capital is not ticked, so IE opens unticked and Apply writes "false" over it.
    StartUp::SaveSetting(QStringLiteral("IE"), QStringLiteral("True"));
    auto dialog = open();
    ASSERT_EQ(dialog->chkIntIE->Value(), 0);
    dialog->chkStart->setValue(1);
    dialog->chkIntFireFox->setValue(1);
    dialog->chkStartDownload->setValue(1);
    dialog->optNewBrowserTab[1]->setChecked(true);
    // The form's flags are set opposite to the dialog's choices, so the checks below show that
    // Apply overwrote them.
    form->StartAfterCatch = false;
    form->DoNothing = true;
    QTest::mouseClick(dialog->cmdApply, Qt::LeftButton);

    EXPECT_FALSE(dialog->IsLoaded());
    // Apply writes the booleans in lower case, StartAfterCatch as "1", and DoNothing as "0"
    // because the second tab option was chosen.
    EXPECT_EQ(setting("IE"), "false");
    EXPECT_EQ(setting("FireFox"), "true");
    EXPECT_EQ(setting("Flock"), "false");
    EXPECT_EQ(setting("StartAfterCatch"), "1");
    EXPECT_EQ(setting("DoNothing"), "0");
    EXPECT_TRUE(form->StartAfterCatch);
    EXPECT_FALSE(form->DoNothing);

    ASSERT_EQ(starts.requests().size(), 1u);
    // The helper is the program-folder file named here, given the single argument
    // "updateintegeration".
    EXPECT_EQ(starts.requests()[0].file, path("program") + "/HaulwiseDownloadManagerHelper");
    EXPECT_EQ(starts.requests()[0].parameters, "updateintegeration");

    // A second apply with nothing changed starts the helper again.
    dialog = open();
    // The reopened dialog shows what was saved, with chkStart ticked from the Run value.
    EXPECT_EQ(shown(*dialog), "1 0 1 0 1 1");
    QTest::mouseClick(dialog->cmdApply, Qt::LeftButton);
    EXPECT_EQ(starts.requests().size(), 2u);
}

TEST_F(OptionsTest, StartWithTheSessionKeepsTheRunValueAndTheAutostartEntryInStep)
{
    // A program folder whose path needs quoting on the Exec line.
    const QString folder = path("pro gram$1");
    ASSERT_TRUE(QDir().mkpath(folder));
    modMain::OverrideProgramFolder(folder);
    // The program path is the overridden folder plus the test executable's base name.
    const QString program = folder + u'/' + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();

    auto dialog = open();
    // The label click toggles chkStart from 0 to 1.
    dialog->lblStart_Click();
    QTest::mouseClick(dialog->cmdApply, Qt::LeftButton);
    // The Run value is the path, unquoted, followed by " /minimize".
    EXPECT_EQ(runValue(), program + " /minimize");
    const QString entry = autostartText();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.toStdString();
    QString quoted = program;
    // In the desktop entry the path is wrapped in double quotes and each $ appears as \\$. For
    // example, "pro gram$1" is written as "pro gram\\$1".
    quoted.replace(QStringLiteral("$"), QStringLiteral("\\\\$"));
    EXPECT_TRUE(entry.contains("\nExec=\"" + quoted + "\" /minimize\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nType=Application\n"));

    dialog = open();
    EXPECT_EQ(dialog->chkStart->Value(), 1);
    // A second toggle unticks the box, and Apply removes both the Run value and the entry.
    dialog->lblStart_Click();
    QTest::mouseClick(dialog->cmdApply, Qt::LeftButton);
    EXPECT_EQ(runValue(), "<none>");
    EXPECT_FALSE(QFile::exists(autostartFile()));
    EXPECT_EQ(open()->chkStart->Value(), 0);
}

// Another program holding the settings database's write lock, as the sqlite3
// shell does between BEGIN IMMEDIATE and the end of its transaction.
class SettingsLock
{
public:
    // The interactive shell opens an immediate transaction, which takes the database's write lock
    // and keeps it while the shell waits for more input.
    explicit SettingsLock(const QString& database) : m_database(database)
    {
        m_holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The shell's output is discarded; its errors go to the test's own error stream.
        m_holder.setStandardOutputFile(QProcess::nullDevice());
        m_holder.start(QStringLiteral("sqlite3"), {database});
        m_holder.write("BEGIN IMMEDIATE;\n");
    }
    ~SettingsLock()
    {
        // The transaction is rolled back and the shell told to quit. Closing the write channel
        // ends its input, and it is killed if it has not ended within 10 s.
        m_holder.write("ROLLBACK;\n.quit\n");
        m_holder.closeWriteChannel();
        if (!m_holder.waitForFinished(10000))
            m_holder.kill();
    }
    // True once a writer without patience is refused.
    bool held() const
    {
        // Each probe uses ".timeout 0", so a busy database fails at once and a nonzero exit means
        // the lock is held. The probe is polled because the holder may not have run its BEGIN yet.
        return testsupport::waitUntil([&] {
            QProcess probe;
            probe.start(QStringLiteral("sqlite3"),
                        {QStringLiteral("-cmd"), QStringLiteral(".timeout 0"), m_database,
                         QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;")});
            return probe.waitForFinished(10000) && probe.exitCode() != 0;
        });
    }

private:
    QString m_database;
    QProcess m_holder;
};

TEST_F(OptionsTest, AutostartEntryIsTouchedOnlyWhenTheRunValueWasWrittenOrDeleted)
{
    enum class Store { Writable, ReadOnly, Locked };
    enum class Entry { None, File, Unwritable, Unremovable };
    struct Case
    {
        const char* name;
        Store store;
        bool runValueBefore;
        Entry entryBefore;
        int tick;
        bool runValueAfter;
        bool entryAfter;
    };
    // The Run value leads. The entry changes only when the value was actually written or deleted.
    // When the store refuses (read-only or locked), both stay as they were. When the entry cannot
    // follow, the value is put back as it was.
    const Case cases[] = {
        {"ticked", Store::Writable, false, Entry::None, 1, true, true},
        {"unticked", Store::Writable, true, Entry::File, 0, false, false},
        // An entry the value no longer stands for goes with it.
        {"unticked, no value left", Store::Writable, false, Entry::File, 0, false, false},
        {"ticked, read-only settings", Store::ReadOnly, false, Entry::None, 1, false, false},
        {"unticked, read-only settings", Store::ReadOnly, true, Entry::File, 0, true, true},
        {"unticked, locked settings", Store::Locked, true, Entry::File, 0, true, true},
        // The other way round: an entry that cannot follow takes the value back.
        {"ticked, autostart folder unusable", Store::Writable, false, Entry::Unwritable, 1, false, false},
        {"unticked, entry cannot go", Store::Writable, true, Entry::Unremovable, 0, true, true},
    };
    const QString database = path("registry.sqlite");
    const QString folder = path("config") + QStringLiteral("/autostart");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the database writable again, whatever the previous case left.
        registry::useDatabase(database);
        CRegister().REGDeleteSetting(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(), frmOptions::RunValueName());
        if (c.runValueBefore) {
            ASSERT_TRUE(CRegister().REGSaveSetting(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(),
                                                   frmOptions::RunValueName(), frmOptions::RunAtStartupCommand()));
        }
        // Removes config both as a folder and as a file, then recreates it empty.
        QDir(path("config")).removeRecursively();
        QFile::remove(path("config"));
        ASSERT_TRUE(QDir().mkpath(path("config")));
        switch (c.entryBefore) {
        case Entry::None: break;
        case Entry::File:
            ASSERT_TRUE(shell::WriteAutostartEntry(frmOptions::RunValueName(), "Haulwise Download Manager", "/x/y", {}));
            break;
        case Entry::Unwritable: {
            // A file where the folder belongs: nothing can be written (root too).
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            break;
        }
        case Entry::Unremovable:
            // A folder that is not empty, where the entry belongs.
            ASSERT_TRUE(QDir().mkpath(autostartFile() + QStringLiteral("/keep")));
            break;
        }

        auto dialog = open();
        ASSERT_EQ(dialog->chkStart->Value(), c.runValueBefore ? 1 : 0);
        std::unique_ptr<SettingsLock> lock;
        // The restriction is applied after open(), so the dialog loads normally and only Apply
        // runs into it.
        if (c.store == Store::ReadOnly)
            registry::useDatabase(database, registry::Access::ReadOnly);
        if (c.store == Store::Locked) {
            lock = std::make_unique<SettingsLock>(database);
            ASSERT_TRUE(lock->held());
        }
        dialog->chkStart->setValue(c.tick);
        dialog->cmdApply_Click();
        // The lock is released and the database reopened writable before the results are read.
        lock.reset();
        registry::useDatabase(database);

        EXPECT_EQ(runValue() != QStringLiteral("<none>"), c.runValueAfter);
        EXPECT_EQ(QFileInfo::exists(autostartFile()), c.entryAfter);
        // The reopened dialog's tick mirrors whether the Run value exists.
        EXPECT_EQ(open()->chkStart->Value(), c.runValueAfter ? 1 : 0);
    }
}

TEST_F(OptionsTest, CancelWritesNothingAndStartsNothing)
{
    auto dialog = open();
    // Each of these label handlers toggles its box from 0 to 1; the tab option is not among them,
    // so it stays 0.
    for (auto label : {&frmOptions::lblStart_Click, &frmOptions::lblIntIE_Click, &frmOptions::lblIntFireFox_Click,
                       &frmOptions::lblIntFlock_Click, &frmOptions::lblStartDownload_Click})
        ((*dialog).*label)();
    EXPECT_EQ(shown(*dialog), "1 1 1 1 1 0");
    // A real click on the IE label toggles that box back to 0.
    QTest::mouseClick(dialog->lblIntIE, Qt::LeftButton);
    EXPECT_EQ(dialog->chkIntIE->Value(), 0);
    QTest::mouseClick(dialog->cmdClose, Qt::LeftButton);
    EXPECT_FALSE(dialog->IsLoaded());
    // Close wrote none of the settings.
    for (const char* name : {"IE", "FireFox", "Flock", "StartAfterCatch", "DoNothing"})
        EXPECT_EQ(setting(name), "<none>") << name;
    EXPECT_EQ(runValue(), "<none>");
    EXPECT_FALSE(QFile::exists(autostartFile()));
    EXPECT_TRUE(starts.requests().empty());
}

TEST_F(OptionsTest, HelperRunsInTheProgramFolderAndAMissingOneFailsQuietly)
{
    const QString marker = path("helper-ran");
    const QString helper = path("program") + "/HaulwiseDownloadManagerHelper";
    // With the recorder removed, Apply starts the helper for real; the recorder is put back once
    // both clicks are done.
    shell::ProcessStartBackend* recorder = shell::setProcessStartBackend(nullptr);
    // No helper file exists yet, and Apply shows no message.
    QTest::mouseClick(open()->cmdApply, Qt::LeftButton);
    EXPECT_TRUE(prompts().isEmpty());

    QFile script(helper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script records its first argument and its working directory, separated by "|".
    script.write("#!/bin/sh\nprintf '%s|%s' \"$1\" \"$(pwd)\" > '" + marker.toLocal8Bit() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTest::mouseClick(open()->cmdApply, Qt::LeftButton);
    shell::setProcessStartBackend(recorder);
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile(marker).size() > 0; }));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(ran.readAll(), "updateintegeration|/");
}

TEST_F(OptionsTest, OptionsButtonOpensTheDialogModally)
{
    form->show();
    struct Seen
    {
        QString title;
        bool modal = false;
        QWidget* owner = nullptr;
        bool duringClick = false;
    };
    QList<Seen> seen;
    bool clicking = false;
    // Runs once the click's dialog waits for the user; a dialog that is not
    // modal lets the click return first, and then this never runs in time.
    QObject scope;
    // A zero-delay timer fires from whichever event loop runs next; when the dialog is modal, that
    // is the loop inside the click. It records each visible options dialog and closes it, so the
    // click can return.
    QTimer::singleShot(0, &scope, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<frmOptions*>(w); d && d->isVisible()) {
                seen.append({d->windowTitle(), d->isModal(), d->parentWidget(), clicking});
                d->cmdClose_Click();
            }
    });
    // clicking shows whether the timer ran before the click returned.
    clicking = true;
    QTest::mouseClick(form->lblOptions, Qt::LeftButton);
    clicking = false;
    ASSERT_EQ(seen.size(), 1) << "the click showed no options dialog that waited for the user";
    EXPECT_EQ(seen[0].title, "Options");
    EXPECT_TRUE(seen[0].modal);
    // The dialog's parent is the main window.
    EXPECT_EQ(seen[0].owner, form.get());
    EXPECT_TRUE(seen[0].duringClick);
    // Opening and closing the dialog starts no process.
    EXPECT_TRUE(starts.requests().empty());
}

} // namespace
} // namespace mainwindowtest
