// The download-folder picker: cancel, a folder, and an optical drive refused
// with the picker shown again.

#include "tests/mainwindow/MainWindowFixture.h"

#include "platform/shell/FolderPicker.h"
#include "tests/support/ScriptedFolderPicker.h"

#include <QTest>

namespace mainwindowtest {
namespace {

class FolderPickerTest : public MainWindowTest
{
};

// Answers are queued in order, and an empty answer is a cancel. Each case counts how often the
// picker opened and how often the CD-ROM message appeared.
TEST_F(FolderPickerTest, ChosenFolderIsShownAndSavedUnlessCancelledOrOptical)
{
    const QString kCdRom = QStringLiteral("Selected drive is CD ROM, Please select another folder");
    const QString kTitle = QStringLiteral("Please, Select the download folder.");
    struct Case
    {
        const char* name;
        QStringList answers;
        // An empty folder means the case expects the text and the DownDir setting to keep their
        // value from before the click.
        QString folder;   // shown and saved afterwards ("" = unchanged)
        int pickerShown;
        int cdMessages;
    };
    const QString good = path("home") + "/Downloads here";
    const QString optical = QStringLiteral("/media/cdrom/films");
    // The last case shows that both the drive root and a folder under it are refused: three
    // answers give three pickers and two messages.
    const Case cases[] = {
        {"cancel", {""}, "", 1, 0},
        {"a folder", {good}, good, 1, 0},
        {"optical, then cancel", {optical, ""}, "", 2, 1},
        {"optical root twice, then a folder", {"/media/cdrom", optical, good}, good, 3, 2},
    };
    // While this object lives, the cases expect /media/cdrom and paths under it to be refused as
    // an optical drive.
    shell::ScopedOpticalFolder cdrom(QStringLiteral("/media/cdrom"));
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // DownDir is reset to the current text each case, so a case's expectations start from its
        // own state and not from the last case's choice.
        const QString before = form->txtDownloadDir->text();
        StartUp::SaveSetting("DownDir", before);
        boxes.clear();
        shell::ScriptedFolderPicker picker;
        for (const QString& a : c.answers)
            picker.queueAnswer(a);
        QTest::mouseClick(form->cmdBrowse, Qt::LeftButton);
        EXPECT_EQ(picker.titles(), QStringList(QList<QString>(c.pickerShown, kTitle)));
        EXPECT_EQ(prompts(), QStringList(QList<QString>(c.cdMessages, kCdRom)));
        const QString expected = c.folder.isEmpty() ? before : c.folder;
        EXPECT_EQ(form->txtDownloadDir->text(), expected);
        EXPECT_EQ(setting("DownDir"), expected);
    }
}

TEST_F(FolderPickerTest, RealDriveQueryTellsOrdinaryFoldersFromMissingOnes)
{
    // The drive query runs unscripted here: an existing folder reads as DRIVE_FIXED and a missing
    // one as DRIVE_NO_ROOT_DIR.
    EXPECT_EQ(win32::GetDriveTypeA(path("home")), win32::DRIVE_FIXED);
    EXPECT_EQ(win32::GetDriveTypeA(path("home") + "/missing"), win32::DRIVE_NO_ROOT_DIR);
}

} // namespace
} // namespace mainwindowtest
