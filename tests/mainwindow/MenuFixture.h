#pragma once

#include "common/AppTexts.h"
#include "downloadlist/modMain.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/MainCommands.h"
#include "mainwindow/frmMenu.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QMenu>
#include <QTest>

namespace mainwindowtest {

// A link row for a test to append: its service, link, status, tick and whether a service works on it.
struct ListRow
{
    int site;
    QString url;
    QString status = QStringLiteral("Waiting");
    int tick = 0;
    int work = 0;
};

// A loaded main window wired as the program wires it: the menu form and the
// list commands and dialogs.
class WiredWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        menuForm = std::make_unique<frmMenu>();
        form->setMenuHost(menuForm.get());
        commands = std::make_unique<MainCommands>(*form);
        form->setWindowCommands(commands.get());
        load();
    }
    void TearDown() override
    {
        form.reset();
        commands.reset();
        menuForm.reset();
        MainWindowTest::TearDown();
    }

    using Row = ListRow;
    static void addRow(const Row& r)
    {
        LinkItem item;
        item.ItemID = r.site;
        item.CheckBox = r.tick;
        item.LinkURL = r.url;
        item.LocalFile = r.url + QStringLiteral(".zip");
        item.Status = r.status;
        item.FileSize = QStringLiteral("10 MB");
        item.WaitTimeInSec = QStringLiteral("0");
        item.LocalFilePath = QStringLiteral("/downloads");
        item.IsDownloading = r.work;
        ASSERT_FALSE(modMain::GetDownloadList()->AppendLink(item).IsNull());
    }
    static QString status(int site, int row = 0)
    {
        return modMain::GetDownloadList()->LinkValue(modMain::GetDownloadList()->SiteRowOf(site), row,
                                                     LinkField::Status).toString();
    }

    // Clicks an item of an open menu as the user does (the menu is opened first when it is not).
    static void choose(QMenu* menu, QAction* item)
    {
        if (!menu->isVisible())
            menu->popup(QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    std::unique_ptr<frmMenu> menuForm;
    std::unique_ptr<MainCommands> commands;
};

} // namespace mainwindowtest
