/*
 * Builds the options dialog, fills it from the stored settings when it loads, and writes them back
 * when Ok is clicked. The start-with-session box reads the Run value under HKEY_LOCAL_MACHINE, and
 * on Ok applyRunAtStartup drives both that value and the session's autostart entry. The other
 * boxes and the radio pair go through StartUp's settings. Ok also pushes the two new flags into
 * the running main window and launches the helper before unloading; Cancel unloads without writing
 * anything, and each caption label flips its box.
 */
#include "mainwindow/frmOptions.h"

#include "common/AppTexts.h"
#include "common/CRegister.h"
#include "downloadlist/modMain.h"
#include "mainwindow/AppSkin.h"
#include "mainwindow/StartUp.h"
#include "mainwindow/frmMain.h"
#include "platform/registry/WinReg.h"
#include "platform/shell/ShellExecute.h"
#include "platform/shell/XdgAutostart.h"
#include "platform/win/WinUser.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRadioButton>

#include <cstdlib>

namespace {

// One name serves as both the Run value's name and the autostart entry's name, so the two always
// refer to the same program start.
const QString kAutostartName = QStringLiteral("HaulwiseDownloadManager");

// The program's own path as the session should start it.
QString programPath()
{
    // Joins the program folder with the executable's file name minus its last suffix, e.g. folder
    // /opt/x and file dm.bin give /opt/x/dm.
    return modMain::ProgramFolder() + u'/' + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Only 1 maps to "true"; 0 and any other value map to "false", which is what Form_Load compares
// against.
QString boolText(int value)
{
    return value == 1 ? QStringLiteral("true") : QStringLiteral("false");
}

// Flips a box between 0 and 1 for the label handlers at the end of the file.
void toggle(forms::CheckBox* box)
{
    box->setValue(1 - box->Value());
}

// Deletes the Run value; true when it is gone afterwards, also when it was
// never there. A settings store that cannot be written answers false.
bool deleteRunValue()
{
    win32::HKEY key = 0;
    win32::LONG rc = win32::RegOpenKeyExA(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey().toLocal8Bit().constData(), 0,
                                          win32::KEY_ALL_ACCESS, &key);
    // A missing key means there is no value to delete, so it counts as success; any other failure
    // to open counts as not written.
    if (rc == win32::ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != win32::ERROR_SUCCESS)
        return false;
    // The key is closed whatever the delete answered; a value that is already gone answers
    // ERROR_FILE_NOT_FOUND, which still counts as deleted.
    rc = win32::RegDeleteValueA(key, frmOptions::RunValueName().toLocal8Bit().constData());
    win32::RegCloseKey(key);
    return rc == win32::ERROR_SUCCESS || rc == win32::ERROR_FILE_NOT_FOUND;
}

// The session's autostart entry follows the Run value: it is touched only
// once the value was written or deleted, and where the entry then cannot
// follow, the value is put back, so that the box shows what the next session
// does.
void applyRunAtStartup(bool start)
{
    const CRegister reg;
    if (start) {
        // A failed Run write stops here, before the autostart entry is touched, so neither of them
        // changes.
        if (!reg.REGSaveSetting(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(), frmOptions::RunValueName(),
                                frmOptions::RunAtStartupCommand()))
            return;
        // A failed write leaves an older entry as it was, and that one still starts the program.
        if (!shell::WriteAutostartEntry(kAutostartName, AppTexts::Title, programPath(), {QStringLiteral("/minimize")})
            && !QFileInfo::exists(shell::AutostartEntryPath(kAutostartName)))
            deleteRunValue();
    } else {
        // If the value cannot be deleted, the entry is left alone too, so the two stay in
        // agreement.
        if (!deleteRunValue())
            return;
        // When the entry stays behind, the Run value is written again, so the next Form_Load shows
        // the box ticked, matching what the session will still start.
        if (!shell::RemoveAutostartEntry(kAutostartName))
            reg.REGSaveSetting(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(), frmOptions::RunValueName(),
                               frmOptions::RunAtStartupCommand());
    }
}

} // namespace

// The controls exist as soon as the dialog is constructed; their values are filled in later by
// Form_Load.
frmOptions::frmOptions(QWidget* parent) : forms::Form(parent)
{
    buildControls();
}

// Always used with HKEY_LOCAL_MACHINE as the root, both when reading in Form_Load and when writing
// or deleting.
QString frmOptions::RunKey()
{
    return QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString frmOptions::RunValueName()
{
    return kAutostartName;
}

QString frmOptions::RunAtStartupCommand()
{
    // e.g. folder /opt/x and program dm give "/opt/x/dm /minimize"; the same argument is passed to
    // the autostart entry.
    return programPath() + QStringLiteral(" /minimize");
}

QString frmOptions::HelperPath()
{
    return modMain::ProgramFolder() + QStringLiteral("/HaulwiseDownloadManagerHelper");
}

void frmOptions::buildControls()
{
    setWindowTitle(QStringLiteral("Options"));
    // A dialog of one size: no resizing, no maximising.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The hard-coded geometries below are laid out for this 440 by 360 size; the buttons' bottom
    // edge sits at 346.
    setFixedSize(440, 360);
    setObjectName(QStringLiteral("frmOptions"));
    AppSkin::ApplyTo(*this);

    // Headings are bold labels placed directly on the form, above the frame they name.
    auto heading = [this](const QString& text, int y) {
        auto* l = new forms::Label(text, this);
        l->setGeometry(16, y, 400, 20);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    // Frames are plain widgets that carry only an accessible name; their caption appears in the
    // separate heading, and their children are placed relative to the frame.
    auto frame = [this](const QString& caption, QRect geometry) {
        auto* w = new QWidget(this);
        w->setAccessibleName(caption);
        w->setGeometry(geometry);
        return w;
    };
    // Each option is a box plus a separate clickable label; the label comes back through the
    // reference so the caller can connect its Click. The box sits 2 pixels lower to line up with
    // the text.
    auto box = [](QWidget* parent, int y, const QString& caption, forms::Label*& label) {
        auto* c = new forms::CheckBox(parent);
        c->move(8, y + 2);
        label = new forms::Label(caption, parent);
        label->setGeometry(32, y, 380, 20);
        label->setCursor(Qt::PointingHandCursor);
        return c;
    };

    heading(QStringLiteral("General Options:"), 10);
    QWidget* general = frame(QStringLiteral("General Options"), QRect(16, 32, 408, 56));
    chkStart = box(general, 4, QStringLiteral("Start with windows"), lblStart);
    chkStartDownload =
        box(general, 28, QStringLiteral("Start download when add or catch sharing link."), lblStartDownload);

    heading(QStringLiteral("Browser Integeration Options:"), 96);
    QWidget* browsers = frame(QStringLiteral("Browser Integration Options"), QRect(16, 118, 408, 100));
    chkIntIE = box(browsers, 4, QStringLiteral("Integrate into Internet Explorer"), lblIntIE);
    chkIntFireFox = box(browsers, 28, QStringLiteral("Integrate into FireFox"), lblIntFireFox);
    chkIntFlock = box(browsers, 52, QStringLiteral("Integrate into Flock"), lblIntFlock);
    auto* note = new forms::Label(QStringLiteral("* Browser integration will be activated at next browser start"), browsers);
    note->setGeometry(8, 76, 400, 20);

    heading(QStringLiteral("When open supported link in new browser tab:"), 226);
    QWidget* newTab = frame(QStringLiteral("When open supported link in new browser tab:"), QRect(16, 248, 408, 52));
    // The group makes the two radios exclusive; the ids 0 and 1 match the array index, and 0 means
    // do nothing.
    auto* group = new QButtonGroup(this);
    optNewBrowserTab[0] = new QRadioButton(QStringLiteral("Do Nothing"), newTab);
    optNewBrowserTab[1] = new QRadioButton(QStringLiteral("Add to download list"), newTab);
    for (int i = 0; i < 2; ++i) {
        optNewBrowserTab[i]->setObjectName(QStringLiteral("optNewBrowserTab"));
        // The rows are 24 pixels apart: y is 4 for the first radio and 28 for the second.
        optNewBrowserTab[i]->setGeometry(8, 4 + 24 * i, 380, 20);
        group->addButton(optNewBrowserTab[i], i);
    }

    cmdApply = new forms::SkinButton(this);
    cmdApply->setCaption(QStringLiteral("&Ok"));
    cmdApply->setAccent(true);
    cmdApply->setGeometry(236, 316, 88, 30);
    cmdClose = new forms::SkinButton(this);
    cmdClose->setCaption(QStringLiteral("&Cancel"));
    cmdClose->setGeometry(336, 316, 88, 30);

    setDefaultButton(cmdApply);
    setCancelButton(cmdClose);
    chkStart->setFocus();

    // Only the caption labels need handlers here: each one flips its own box.
    connect(cmdApply, &forms::SkinButton::Click, this, &frmOptions::cmdApply_Click);
    connect(cmdClose, &forms::SkinButton::Click, this, &frmOptions::cmdClose_Click);
    connect(lblStart, &forms::Label::Click, this, &frmOptions::lblStart_Click);
    connect(lblIntIE, &forms::Label::Click, this, &frmOptions::lblIntIE_Click);
    connect(lblIntFireFox, &forms::Label::Click, this, &frmOptions::lblIntFireFox_Click);
    connect(lblIntFlock, &forms::Label::Click, this, &frmOptions::lblIntFlock_Click);
    connect(lblStartDownload, &forms::Label::Click, this, &frmOptions::lblStartDownload_Click);
}

void frmOptions::Form_Load()
{
    const CRegister reg;
    // Any non-empty Run value ticks the box, whatever command it holds; a missing value reads as
    // the empty default.
    chkStart->setValue(reg.REGGetSetting(win32::HKEY_LOCAL_MACHINE, RunKey(), RunValueName(), QString()).isEmpty() ? 0 : 1);
    // Only the exact text "true" ticks an integration box, which is what boolText writes.
    chkIntIE->setValue(StartUp::GetSetting(QStringLiteral("IE"), QString()) == QLatin1String("true") ? 1 : 0);
    chkIntFireFox->setValue(StartUp::GetSetting(QStringLiteral("FireFox"), QString()) == QLatin1String("true") ? 1 : 0);
    chkIntFlock->setValue(StartUp::GetSetting(QStringLiteral("Flock"), QString()) == QLatin1String("true") ? 1 : 0);

    // A stored text the dialog cannot read shows the setting's default
    // instead of keeping the dialog from opening.
    bool ok = false;
    // e.g. " 1 " trims to 1 and ticks the box, while "abc" fails to parse and leaves it clear.
    const int startAfterCatch = StartUp::GetSetting(QStringLiteral("StartAfterCatch"), QStringLiteral("0")).trimmed().toInt(&ok);
    chkStartDownload->setValue(ok && startAfterCatch != 0 ? 1 : 0);
    // ok is reused here: ToBoolean clears it for an unreadable text, and the dialog then falls
    // back to do nothing, the same as the default "1".
    bool doNothing = StartUp::ToBoolean(StartUp::GetSetting(QStringLiteral("DoNothing"), QStringLiteral("1")), &ok);
    if (!ok)
        doNothing = true;
    // Exactly one radio ends up checked: index 0 for do nothing, index 1 for adding the link.
    optNewBrowserTab[doNothing ? 0 : 1]->setChecked(true);
}

void frmOptions::cmdApply_Click()
{
    // Run-at-startup is applied first and reports nothing back; the remaining settings are saved
    // whatever it managed to do.
    applyRunAtStartup(chkStart->Value() == 1);

    StartUp::SaveSetting(QStringLiteral("IE"), boolText(chkIntIE->Value()));
    StartUp::SaveSetting(QStringLiteral("FireFox"), boolText(chkIntFireFox->Value()));
    StartUp::SaveSetting(QStringLiteral("Flock"), boolText(chkIntFlock->Value()));

    // The box value is stored as its absolute value, so a ticked box stores "1" and a clear one
    // "0".
    const int startAfterCatch = std::abs(chkStartDownload->Value());
    StartUp::SaveSetting(QStringLiteral("StartAfterCatch"), QString::number(startAfterCatch));
    const bool doNothing = optNewBrowserTab[0]->isChecked();
    StartUp::SaveSetting(QStringLiteral("DoNothing"), doNothing ? QStringLiteral("1") : QStringLiteral("0"));
    // With no main window, only the stored settings change; otherwise the running flags take the
    // new choice at once.
    if (frmMain* main = frmMain::Instance()) {
        main->StartAfterCatch = startAfterCatch != 0;
        main->DoNothing = doNothing;
    }

    // The helper follows the new flags; whether it started is not looked at.
    const QByteArray helper = HelperPath().toLocal8Bit();
    win32::SHELLEXECUTEINFOA info;
    info.lpFile = helper.constData();
    info.lpParameters = "updateintegeration";
    info.lpDirectory = "/";
    info.nShow = win32::SW_SHOWNORMAL;
    // The helper runs only after all the settings above are saved.
    win32::ShellExecuteExA(&info);

    // The dialog closes only after everything is written.
    Unload();
}

void frmOptions::cmdClose_Click()
{
    // Nothing has been written since Form_Load, so closing discards every change.
    Unload();
}

// A label click flips its box's value, just as the paired box would.
void frmOptions::lblStart_Click() { toggle(chkStart); }
void frmOptions::lblIntIE_Click() { toggle(chkIntIE); }
void frmOptions::lblIntFireFox_Click() { toggle(chkIntFireFox); }
void frmOptions::lblIntFlock_Click() { toggle(chkIntFlock); }
void frmOptions::lblStartDownload_Click() { toggle(chkStartDownload); }
