// The forms in this process, where the real program cannot be driven to them
// or a measure needs the widgets themselves: the captcha dialog's texts under
// the program's skin, the texts of the fixed widths whole in the font the
// forms use, the link box and Tab, the skinned buttons' names, the dialogs'
// place and size, and where the folder picker opens.

#include "tests/mainwindow/DesktopSession.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include "downloadlist/DownloadList.h"
#include "mainwindow/AppSkin.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/MainCommands.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmCaptcha.h"
#include "mainwindow/frmOptions.h"
#include "mainwindow/modFileFolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QTimer>

namespace mainwindowtest {
namespace {

using desktoptest::describe;
using desktoptest::inkOnGround;

// The program's skin for one test, as its start-up puts it on.
class SkinnedApp
{
public:
    // The application's style sheet and font are saved before AppSkin::Apply so the destructor can
    // put both back. Without that, the skin would stay on for later tests in the same process.
    SkinnedApp() : m_sheet(qApp->styleSheet()), m_font(QApplication::font()) { AppSkin::Apply(*qApp); }
    ~SkinnedApp()
    {
        qApp->setStyleSheet(m_sheet);
        QApplication::setFont(m_font);
    }

private:
    QString m_sheet;
    QFont m_font;
};

TEST(FormLook, CaptchaTextsAreReadableUnderTheProgramsSkin)
{
    SkinnedApp skin;
    frmCaptcha dialog;
    dialog.show();
    // The dialog is grabbed once, and all three labels are measured on that one picture.
    const QImage picture = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (QLabel* label : {dialog.Label1, dialog.Label2, dialog.lblCaptchaCode}) {
        SCOPED_TRACE(label->text().toStdString());
        // Where the text lies, not the dialog's edge beside the pictures.
        const QRect text = QFontMetrics(label->font())
                               .boundingRect(label->contentsRect(), int(label->alignment()) | Qt::TextWordWrap, label->text())
                               .translated(label->pos())
                               .intersected(label->geometry());
        const auto seen = inkOnGround(picture, text);
        // Each label's ink against its ground must reach a ratio of at least 4.5. describe prints
        // the measure when it falls short.
        EXPECT_GE(seen.ratio, 4.5) << describe(seen);
    }
}

class FormFitTest : public MainWindowTest
{
};

class GridLookTest : public MainWindowTest
{
};

// The link rows' tick boxes stand out from the grey rows, ticked or not,
// selected or not.
TEST_F(GridLookTest, LinkRowsTickBoxesAreReadable)
{
    SkinnedApp skin;
    load();
    form->show();
    // Two RapidShare links separated by CRLF give the first site row two link rows.
    form->ParseLinks(kRapidLink + QStringLiteral("\r\nhttp://rapidshare.com/files/2/b.zip\r\n"), false, true);
    ::DownloadGrid* grid = form->DownloadGrid;
    // Expanding the first site row lays out its link rows, so visualRect returns real cells for
    // them.
    grid->expand(grid->model()->index(0, 0));
    const QModelIndex site = grid->model()->index(0, 0);
    ASSERT_EQ(grid->model()->rowCount(site), 2);
    // Row 1 is ticked and then selected, so the two rows cover unticked and unselected, and ticked
    // and selected.
    grid->model()->setData(grid->model()->index(1, int(LinkField::CheckBox), site), 1, Qt::EditRole);
    grid->selectionModel()->select(grid->model()->index(1, 0, site),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QImage picture = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row == 0 ? "unticked, not selected" : "ticked, selected");
        const QRect cell = grid->visualRect(grid->model()->index(row, int(LinkField::CheckBox), site));
        // The cell is trimmed by the tree indentation on the left and one pixel at top and bottom.
        // The measure then covers the tick box, not the indent or the row lines.
        const auto seen = inkOnGround(picture, cell.adjusted(grid->indentation(), 1, 0, -1));
        EXPECT_GE(seen.ratio, 4.5) << describe(seen);
    }
}

// Each text a fixed width was made for is drawn whole in the font drawn with.
TEST_F(FormFitTest, PartTextsFitTheirWidthsInTheFontsTheFormsUse)
{
    SkinnedApp skin;
    load();
    form->show();
    ::DownloadGrid* grid = form->DownloadGrid;
    grid->ensurePolished();
    grid->header()->ensurePolished();
    // The cell margin is the focus frame's horizontal margin plus one, on both sides. For example,
    // a metric of 1 gives 4 pixels.
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    const QFontMetrics cells(grid->font());
    // Header sections: 3 pixels of padding on the left, a 1 pixel border.
    const QFontMetrics heads(grid->header()->font());
    struct Column
    {
        LinkField field;
        int width;
        QStringList texts;
    };
    const Column columns[] = {
        {LinkField::LocalFile, 100, {"Local File Name"}},
        {LinkField::Status, 100, {"Download Status", "Connection Error", "Upgrade IE Browser", "Login Required",
                                  "Wait 45 Seconds", "Wait 4.5 Minutes", "Stopped(100%)", "Connecting...",
                                  "123.45 MB so far"}},
        {LinkField::FileSize, 54, {"File Size", "999.99 MB", "1023.99 KB", "1023 Bytes"}},
        {LinkField::Speed, 67, {"Speed", "1023.99 KB/S"}},
        {LinkField::TimeLeft, 67, {"Time Left", "99:59:59"}},
    };
    for (const Column& c : columns) {
        // The width is checked first, because every text below is measured against that same
        // number.
        EXPECT_EQ(grid->columnWidth(int(c.field)), c.width);
        const QString caption = grid->model()->headerData(int(c.field), Qt::Horizontal).toString();
        // Four pixels are subtracted for the header's 3 pixels of left padding and its 1-pixel
        // border.
        EXPECT_LE(heads.horizontalAdvance(caption), c.width - 4) << caption.toStdString() << " in the header";
        for (const QString& text : c.texts) {
            EXPECT_LE(cells.horizontalAdvance(text), c.width - margin)
                << text.toStdString() << " in " << c.width << " px, font " << QFontInfo(grid->font()).family().toStdString();
            // Besides fitting by advance, elidedText must hand the text back unchanged, so no
            // ellipsis would be drawn.
            EXPECT_EQ(cells.elidedText(text, Qt::ElideRight, c.width - margin), text);
        }
    }

    frmCaptcha captcha;
    const QFontMetrics title(captcha.lblCaptchaCode->font());
    // The captcha title label has a fixed width of 135, and its text must fit within it in its own
    // font.
    EXPECT_EQ(captcha.lblCaptchaCode->width(), 135);
    EXPECT_LE(title.horizontalAdvance(captcha.lblCaptchaCode->text()), 135)
        << QFontInfo(captcha.lblCaptchaCode->font()).family().toStdString();

    // About: one header line, whole; the frame draws no caption under it.
    frmAbout about;
    about.show();
    EXPECT_TRUE(about.fraAbout->Caption().isEmpty());
    EXPECT_LE(QFontMetrics(about.Label1->font()).horizontalAdvance(about.Label1->text()), about.Label1->width());
    // The header label must end within the frame's title strip, the part left free by the empty
    // caption.
    EXPECT_LE(about.Label1->geometry().bottom(), about.fraAbout->titleHeight());
}

class FormKeysTest : public MainWindowTest
{
};

TEST_F(FormKeysTest, TabLeavesTheLinkBoxAndWalksTheControlsInTheWindowsOrder)
{
    load();
    form->show();
    QApplication::setActiveWindow(form.get());
    form->txtLinks->setFocus();
    ASSERT_TRUE(form->txtLinks->hasFocus());
    // Ctrl+Tab inside the link box types a tab character and keeps focus there; only a plain Tab
    // moves on.
    QTest::keyClick(form->txtLinks, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(form->txtLinks->hasFocus());
    EXPECT_TRUE(form->txtLinks->Text().contains(u'\t')) << "Ctrl+Tab types a tab";

    const QList<QWidget*> expected = {form->cmdAddLinks,       form->DownloadGrid,  form->cmdStartDownload,
                                      form->cmdStopDownload,   form->cmdRemoveSelected, form->cmdClearList,
                                      form->cmdClearComplete,  form->cmdClearError, form->cmdRedownload,
                                      form->cmdUp,             form->cmdDown,       form->cmdExpandCollapse,
                                      form->cmdBrowse,         form->chkCreate,     form->chkShutDown,
                                      form->lblOptions,        form->lblUpdate,     form->cmdHelp,
                                      form->cmdAbout,          form->cmdMinimize,   form->cmdTray,
                                      form->cmdClose,          form->txtLinks};
    // Each plain Tab is sent to whichever widget holds focus now. The list ends on txtLinks again,
    // so the walk is a full cycle.
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << "after Tab: " << next->toolTip().toStdString();
    }

    // The keys press the buttons as clicks do; Alt+Down opens a drop-down.
    menus.calls.clear();
    form->cmdStartDownload->setFocus();
    // Alt+Down on the start and stop buttons is expected to reach the menu host once each, in that
    // order.
    QTest::keyClick(form->cmdStartDownload, Qt::Key_Down, Qt::AltModifier);
    form->cmdStopDownload->setFocus();
    QTest::keyClick(form->cmdStopDownload, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(menus.calls, QStringList({QStringLiteral("start menu"), QStringLiteral("stop menu")}));

    // Buttons drawn as pictures carry their tooltips as names.
    for (forms::SkinButton* b : form->findChildren<forms::SkinButton*>()) {
        // Buttons with text are skipped. Those drawn as pictures must have a tooltip and the same
        // text as their accessible name.
        if (!b->text().isEmpty())
            continue;
        EXPECT_FALSE(b->toolTip().isEmpty());
        EXPECT_EQ(b->accessibleName(), b->toolTip());
    }
}

class FormDialogsTest : public MainWindowTest
{
};

// A modal form is inspected from inside its own loop, then closed.
template <typename Dialog>
QRect openAndMeasure(const std::function<void()>& open, bool* fixed)
{
    QRect seen;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible()) {
                seen = d->frameGeometry();
                *fixed = d->minimumSize() == d->maximumSize() && !(d->windowFlags() & Qt::WindowMaximizeButtonHint);
                d->cmdClose_Click();
            }
        }
    });
    open();
    return seen;
}

TEST_F(FormDialogsTest, OptionsAndAboutOpenCentredOnTheMainWindowAtOneSize)
{
    load();
    // The window is moved off the origin before it is shown, so a centred dialog's place depends
    // on where the main window is.
    form->move(40, 30);
    form->show();
    MainCommands commands(*form);
    const QPoint centre = form->frameGeometry().center();
    bool fixed = false;
    const QRect options = openAndMeasure<frmOptions>([&] { commands.ShowOptions(form.get()); }, &fixed);
    ASSERT_TRUE(options.isValid()) << "no options dialog";
    // The dialog's centre may be up to 4 pixels from the window's centre in Manhattan distance,
    // for example 2 across and 2 down.
    EXPECT_LE((options.center() - centre).manhattanLength(), 4) << "options at " << options.x() << "," << options.y() << ", window centre " << centre.x() << "," << centre.y();
    EXPECT_TRUE(fixed);
    // fixed is reset so the About check cannot pass on the options dialog's result.
    fixed = false;
    const QRect about = openAndMeasure<frmAbout>([&] { commands.ShowAbout(form.get()); }, &fixed);
    ASSERT_TRUE(about.isValid()) << "no About dialog";
    EXPECT_LE((about.center() - centre).manhattanLength(), 4) << "About at " << about.x() << "," << about.y();
    EXPECT_TRUE(fixed);
}

// The real picker opens on the desktop folder, not the process's folder.
TEST_F(FormDialogsTest, FolderPickerOpensOnTheDesktop)
{
    const QString desktop = path("home") + QStringLiteral("/Desktop");
    ASSERT_TRUE(QDir().mkpath(desktop));
    // XDG_CONFIG_HOME points into the test home, so the desktop folder is looked up from there.
    qputenv("XDG_CONFIG_HOME", path("home").toLocal8Bit() + "/.config");
    const QString before = QDir::currentPath();
    // The current folder is set to the program folder, so a picker opening on the current folder
    // would differ from the desktop.
    QDir::setCurrent(path("program"));
    QString opened;
    QTimer poll;
    // Every 20 ms the active modal widget is checked. Once it is a QFileDialog, its folder is
    // noted and the dialog rejected, so BrowseForFolder returns empty.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            opened = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    poll.start(20);
    const QString chosen = modFileFolder::BrowseForFolder(0, QStringLiteral("Please, Select the download folder."));
    // The current folder is put back before the checks, so a failure does not leave it changed.
    QDir::setCurrent(before);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(opened, QDir(desktop).absolutePath());
}

} // namespace
} // namespace mainwindowtest
