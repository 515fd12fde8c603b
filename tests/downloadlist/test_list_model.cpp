/*
 * Tests the link list model: DownloadList, LinkCursor over one site's links, SiteRowCursor over
 * the site rows, and modDownSession::AddLink, which appends through them. ListTest creates a fresh
 * global list with its eight site rows before each test and keeps a shared_ptr to it. A
 * FakeLinkWindow collects any balloons. The tests check that every cursor and the list share one
 * set of rows, and that a cursor keeps its place while other cursors append, write and delete. A
 * cursor whose row was deleted still knows its neighbours. The duplicate check counts LinkURL
 * values per site, ignoring case, and the list sends a signal for each insert, removal and changed
 * field.
 */
#include "downloadlist/DownloadList.h"
#include "tests/downloadlist/FakeLinkWindow.h"
#include "tests/downloadlist/ListHelpers.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

class ListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(modMain::CreateDownloadList());
        ASSERT_TRUE(modMain::AddSiteRows());
        // A later CreateDownloadList replaces the global list, so this pointer then refers to the
        // old one.
        list = modMain::GetDownloadList();
    }

    // Adds links "http://rapidshare.com/files/<name>" to site 1.
    void addRapid(std::initializer_list<const char*> names)
    {
        // ASSERT here returns only from this helper; the calling test carries on.
        for (const char* n : names)
            ASSERT_TRUE(modDownSession::AddLink(url(n), SiteCode::RapidShare));
    }
    static QString url(const char* name) { return QStringLiteral("http://rapidshare.com/files/") + QLatin1String(name); }

    // The last part of each link of a site.
    static QStringList links(int siteId)
    {
        QStringList out;
        for (const QString& link : listtest::siteLinks(siteId))
            out << link.section(u'/', -1);
        return out;
    }

    FakeLinkWindow window;
    std::shared_ptr<DownloadList> list;
};

TEST_F(ListTest, NewListHasEightNamedSitesInOrderAndNoLinks)
{
    const QStringList names = {"RapidShare", "Youtube",      "MegaUpload", "4Shared",
                               "MediaFire",  "DepositFiles", "HotFile",    "FileFactory"};
    EXPECT_EQ(modMain::SiteNames(), names);
    // Site ids run 1 to 8 in the order of SiteNames. Each site's SubItem cursor over its empty
    // link rows is at both ends at once.
    SiteRowCursor sites = list->NewSiteRowCursor();
    EXPECT_EQ(sites.RecordCount(), 8);
    for (int i = 0; i < 8; ++i, sites.MoveNext()) {
        EXPECT_EQ(sites.FieldInt("id"), i + 1);
        EXPECT_EQ(sites.FieldText("Site_Name"), names[i]);
        EXPECT_EQ(sites.FieldText("ActiveTotal"), "0 Active, 0 Total");
        LinkCursor items = sites.SubItem();
        EXPECT_EQ(items.RecordCount(), 0);
        EXPECT_TRUE(items.Eof());
        EXPECT_TRUE(items.Bof());
    }
    EXPECT_TRUE(sites.Eof());
    // Once the cursor is past the last site, MoveNext reports failure.
    EXPECT_FALSE(sites.MoveNext());
}

TEST_F(ListTest, GetSiteItemsOutsideOneToEightIsTheCallersError)
{
    // 0, 9 and -1 lie outside the site ids 1 to 8. Each gives a null cursor and an error text; 8,
    // the last valid id, does not.
    for (int id : {0, 9, -1}) {
        QString error;
        EXPECT_TRUE(modDownSession::GetSiteItems(id, &error).IsNull()) << id;
        EXPECT_FALSE(error.isEmpty()) << id;
    }
    QString error;
    LinkCursor c = modDownSession::GetSiteItems(8, &error);
    EXPECT_FALSE(c.IsNull());
    EXPECT_EQ(c.SiteID(), 8);
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(ListTest, AddLinkAppendsAWaitingRowLastInItsSite)
{
    addRapid({"a", "b"});
    ASSERT_TRUE(modDownSession::AddLink("http://hotfile.com/dl/x", SiteCode::HotFile));
    EXPECT_EQ(links(SiteCode::RapidShare), QStringList({"a", "b"}));

    LinkCursor c = modDownSession::GetSiteItems(SiteCode::RapidShare);
    c.MoveLast();
    // A new row is filed at the end of its site with these defaults. ItemID holds the site id: 1
    // here, and 7 for the hotfile row below. AddLink does not update the site's ActiveTotal text,
    // and a successful add shows no balloon.
    const LinkItem row = c.Record();
    EXPECT_EQ(row.ItemID, 1);
    EXPECT_EQ(row.CheckBox, 0);
    EXPECT_EQ(row.LinkURL, url("b"));
    EXPECT_EQ(row.LocalFile, "?");
    EXPECT_EQ(row.Status, "Waiting");
    EXPECT_EQ(row.FileSize, "?");
    EXPECT_EQ(row.Speed, "");
    EXPECT_EQ(row.TimeLeft, "");
    EXPECT_EQ(row.WaitTimeInSec, "0");
    EXPECT_EQ(row.DirectURL, "");
    EXPECT_EQ(row.LocalFilePath, "");
    EXPECT_EQ(row.IsResume, 0);
    EXPECT_EQ(row.ErrorDesc, "");
    EXPECT_EQ(row.IsDownloading, 0);
    EXPECT_EQ(modDownSession::GetSiteItems(SiteCode::HotFile).FieldInt("ItemID"), 7);
    EXPECT_EQ(list->NewSiteRowCursor().FieldText("ActiveTotal"), "0 Active, 0 Total");
    EXPECT_TRUE(window.balloons.isEmpty());
}

TEST_F(ListTest, DuplicateTestIsWholeTextIgnoringCaseWithinOneSite)
{
    addRapid({"a"});
    // Two links are duplicates only when the whole text is equal apart from letter case. A
    // trailing slash or a leading blank makes a different link, and the same link is accepted
    // under another site.
    EXPECT_FALSE(modDownSession::AddLink("HTTP://RAPIDSHARE.COM/FILES/A", SiteCode::RapidShare));
    EXPECT_TRUE(modDownSession::AddLink(url("a") + "/", SiteCode::RapidShare));
    EXPECT_TRUE(modDownSession::AddLink(" " + url("a"), SiteCode::RapidShare));
    EXPECT_TRUE(modDownSession::AddLink(url("a"), SiteCode::MegaUpload));
    EXPECT_EQ(modDownSession::GetSiteItems(SiteCode::RapidShare).RecordCount(), 3);
    EXPECT_TRUE(window.balloons.isEmpty()) << "a refused duplicate shows nothing";
}

TEST_F(ListTest, DuplicateTestFollowsWritesAndDeletesOfLinkURL)
{
    addRapid({"a", "b"});
    LinkCursor c = modDownSession::GetSiteItems(SiteCode::RapidShare);
    // Rewriting a row's LinkURL moves it in the duplicate count. After the write "a" is free and
    // "c" is taken, and deleting "b" frees "b".
    ASSERT_TRUE(c.SetField("LinkURL", url("c")));            // a -> c
    EXPECT_TRUE(modDownSession::AddLink(url("A"), SiteCode::RapidShare));
    EXPECT_FALSE(modDownSession::AddLink(url("C"), SiteCode::RapidShare));
    c.MoveNext();
    ASSERT_TRUE(c.Delete());                                  // b gone
    EXPECT_TRUE(modDownSession::AddLink(url("b"), SiteCode::RapidShare));
    // Two rows with one link (as a load may give): it stays refused until both go.
    LinkItem x;
    x.ItemID = 1;
    x.LinkURL = url("x");
    // AppendLink skips the duplicate check, so two equal rows can be stored this way.
    ASSERT_TRUE(list->AppendLink(x));
    ASSERT_TRUE(list->AppendLink(x));
    LinkCursor last = modDownSession::GetSiteItems(1);
    last.MoveLast();
    // Deleting one of the two rows still leaves one "x", so AddLink refuses it. Only after the
    // second delete is it accepted again.
    ASSERT_TRUE(last.Delete());
    EXPECT_FALSE(modDownSession::AddLink(url("x"), SiteCode::RapidShare));
    last.MovePrevious();
    ASSERT_TRUE(last.Delete());
    EXPECT_TRUE(modDownSession::AddLink(url("x"), SiteCode::RapidShare));

    // Rows holding one link in several letter cases leave the count one by
    // one, whichever goes first.
    for (const char* name : {"Y", "y", "yY", "YY"}) {
        x.LinkURL = url(name);
        ASSERT_TRUE(list->AppendLink(x));
    }
    // The count ignores case: "Y" and "y" both count for url("y"), and "yY" and "YY" both count
    // for url("yy").
    EXPECT_EQ(list->CountLinkURL(1, url("y")), 2);
    EXPECT_EQ(list->CountLinkURL(1, url("yy")), 2);
    struct Step
    {
        const char* gone;
        int y, yy;
    };
    // Each step deletes the row spelled exactly as given. Whichever casing goes, the count for its
    // link drops by one.
    for (const Step& step : {Step{"Y", 1, 2}, Step{"yY", 1, 1}, Step{"y", 0, 1}, Step{"YY", 0, 0}}) {
        LinkCursor d = modDownSession::GetSiteItems(1);
        while (d.FieldText(LinkField::LinkURL) != url(step.gone))
            ASSERT_TRUE(d.MoveNext());
        ASSERT_TRUE(d.Delete());
        EXPECT_EQ(list->CountLinkURL(1, url("y")), step.y) << step.gone;
        EXPECT_EQ(list->CountLinkURL(1, url("yy")), step.yy) << step.gone;
    }
    EXPECT_TRUE(modDownSession::AddLink(url("y"), SiteCode::RapidShare));
    EXPECT_TRUE(modDownSession::AddLink(url("yy"), SiteCode::RapidShare));
}

TEST_F(ListTest, FailedAppendShowsTheErrorBalloon)
{
    // A SiteID outside the list, and a list with no site rows.
    EXPECT_FALSE(modDownSession::AddLink("http://x.com/ab", 9));
    ASSERT_TRUE(modMain::CreateDownloadList());
    EXPECT_FALSE(modDownSession::AddLink("http://rapidshare.com/files/1", 1));
    ASSERT_EQ(window.balloons.size(), 2);
    EXPECT_EQ(window.balloons[0].prompt, "Can not Add link: http://x.com/ab");
    EXPECT_EQ(window.balloons[1].prompt, "Can not Add link: http://rapidshare.com/files/1");
    for (const auto& b : window.balloons) {
        EXPECT_EQ(b.icon, 3);
        EXPECT_EQ(b.title, "HaulwiseDownloadManager");
        EXPECT_EQ(b.timeoutMs, 5000);
    }
}

TEST_F(ListTest, CursorsAreIndependentAndShareEveryChange)
{
    addRapid({"a", "b", "c"});
    LinkCursor one = modDownSession::GetSiteItems(1);
    LinkCursor two = modDownSession::GetSiteItems(1);
    two.MoveLast();
    // Copying a cursor copies its position; moving the copy afterwards leaves the original where
    // it was.
    LinkCursor copy = two;
    copy.MovePrevious();
    EXPECT_EQ(two.FieldText("LinkURL"), url("c")) << "moving a copy leaves the original";
    EXPECT_EQ(one.FieldText("LinkURL"), url("a"));

    ASSERT_TRUE(copy.SetField("Status", "Complete"));
    one.MoveNext();
    // Field names are matched ignoring case. A write through one cursor is seen through every
    // other cursor and through the list itself. LinkValue takes the site's row index, 0 for site
    // 1, and the link's row, 1 for "b".
    EXPECT_EQ(one.FieldText("status"), "Complete");
    EXPECT_EQ(list->LinkValue(0, 1, LinkField::Status).toString(), "Complete");
}

TEST_F(ListTest, CursorStaysOnItsRowWhileOthersAppendWriteAndDelete)
{
    addRapid({"a", "b", "c", "d", "e"});
    LinkCursor held = modDownSession::GetSiteItems(1);
    held.MoveNext();
    held.MoveNext(); // on c
    ASSERT_EQ(held.Position(), 2);

    // Nested work through another cursor, as a paste or a list command would do.
    LinkCursor other = modDownSession::GetSiteItems(1);
    // This second cursor deletes "a" and "b", appends "f" with AddNew, and a further AddLink adds
    // "g". It then writes to "d", all while held stays on "c".
    ASSERT_TRUE(other.Delete());  // a
    other.MoveNext();             // b
    ASSERT_TRUE(other.SetField("Status", "Error"));
    ASSERT_TRUE(other.Delete());  // b
    ASSERT_TRUE(other.AddNew());
    ASSERT_TRUE(other.SetField("LinkURL", url("f")));
    addRapid({"g"});
    other.MoveFirst();
    other.MoveNext();
    ASSERT_TRUE(other.SetField("Status", "Stopped")); // d

    EXPECT_EQ(held.FieldText("LinkURL"), url("c"));
    // held has moved from row 2 to row 0 because the two rows before it are gone, but it still
    // reads "c". The count is now 5: c, d, e, f and g.
    EXPECT_EQ(held.Position(), 0);
    EXPECT_EQ(held.RecordCount(), 5);
    ASSERT_TRUE(held.MoveNext());
    EXPECT_EQ(held.FieldText("LinkURL"), url("d"));
    EXPECT_EQ(held.FieldText("Status"), "Stopped");
    held.MoveLast();
    EXPECT_EQ(held.FieldText("LinkURL"), url("g"));
    EXPECT_EQ(links(1), QStringList({"c", "d", "e", "f", "g"}));
}

TEST_F(ListTest, DeletedRowKeepsItsPlaceForTheNextMove)
{
    addRapid({"a", "b", "c"});
    LinkCursor c = modDownSession::GetSiteItems(1);
    c.MoveNext();
    // After deleting its own row, the cursor has no row, but it is not at either end. Reads come
    // back invalid or empty, a write or a second delete fails and leaves an error text, and
    // Position is -1.
    ASSERT_TRUE(c.Delete());
    EXPECT_TRUE(c.IsDeleted());
    EXPECT_FALSE(c.HasRow());
    EXPECT_FALSE(c.Eof());
    EXPECT_FALSE(c.Field("LinkURL").isValid());
    EXPECT_EQ(c.FieldText("LinkURL"), "");
    EXPECT_FALSE(c.SetField("Status", "x"));
    EXPECT_FALSE(c.LastError().isEmpty());
    EXPECT_FALSE(c.Delete());
    EXPECT_EQ(c.Position(), -1);

    LinkCursor back = c;
    // The deleted row keeps its place between its neighbours: moving next from it reaches "c", and
    // moving back from a copy reaches "a".
    ASSERT_TRUE(c.MoveNext());
    EXPECT_EQ(c.FieldText("LinkURL"), url("c"));
    ASSERT_TRUE(back.MovePrevious());
    EXPECT_EQ(back.FieldText("LinkURL"), url("a"));
}

TEST_F(ListTest, RowDeletedUnderAnotherCursor)
{
    addRapid({"a", "b", "c", "d"});
    LinkCursor held = modDownSession::GetSiteItems(1);
    held.MoveNext(); // b
    LinkCursor next = held;
    next.MoveNext(); // c

    LinkCursor other = modDownSession::GetSiteItems(1);
    other.MoveNext();
    // A row deleted through another cursor turns held into a deleted cursor in the same way as its
    // own delete would. The count drops to 3.
    ASSERT_TRUE(other.Delete()); // b, under held
    EXPECT_TRUE(held.IsDeleted());
    EXPECT_FALSE(held.Field("Status").isValid());
    EXPECT_FALSE(held.SetField("Status", "Complete"));
    EXPECT_EQ(held.RecordCount(), 3);

    ASSERT_TRUE(next.Delete()); // and c after it
    LinkCursor prev = held;
    ASSERT_TRUE(held.MoveNext());
    // Even with "c" deleted after "b", moving on from the gap skips both rows and lands on "d";
    // moving back from it reaches "a".
    EXPECT_EQ(held.FieldText("LinkURL"), url("d")) << "goes on after both deleted rows";
    ASSERT_TRUE(prev.MovePrevious());
    EXPECT_EQ(prev.FieldText("LinkURL"), url("a"));

    // Every row gone: the cursor reports both ends, and moves end there.
    for (LinkCursor all = modDownSession::GetSiteItems(1); !all.Eof(); all.MoveNext())
        ASSERT_TRUE(all.Delete());
    EXPECT_TRUE(held.Eof());
    EXPECT_TRUE(held.Bof());
    EXPECT_TRUE(held.IsDeleted());
    // With the site empty, a deleted cursor sits at both ends. Its first MoveNext still succeeds,
    // which leaves the deleted state without reaching a row; the next MoveNext fails.
    ASSERT_TRUE(held.MoveNext());
    EXPECT_FALSE(held.HasRow());
    EXPECT_FALSE(held.MoveNext());
}

TEST_F(ListTest, BackwardAndForwardDeletingWalksVisitEveryRow)
{
    // The clear-complete walk: from the last row, count + 1 times, delete
    // matches and step back; the clear-error walk: count times forward.
    addRapid({"1", "2", "3", "4", "5", "6"});
    // The comparison is exact, so "complete" in lower case and "Stopped" stay, leaving rows 3 and
    // 5.
    const QStringList status = {"Complete", "Complete", "Stopped", "Complete", "complete", "Complete"};
    LinkCursor c = modDownSession::GetSiteItems(1);
    for (const QString& s : status) {
        ASSERT_TRUE(c.SetField("Status", s));
        c.MoveNext();
    }
    c.MoveLast();
    const int count = c.RecordCount();
    // After a delete, MovePrevious goes to the row before the deleted one, so each row is visited
    // once. The extra pass lands on Bof.
    for (int i = 0; i < count + 1; ++i) {
        if (c.FieldText("Status") == "Complete") {
            ASSERT_TRUE(c.Delete());
        }
        c.MovePrevious();
    }
    EXPECT_TRUE(c.Bof());
    EXPECT_EQ(links(1), QStringList({"3", "5"}));

    for (LinkCursor e = modDownSession::GetSiteItems(1); !e.Eof(); e.MoveNext())
        ASSERT_TRUE(e.SetField("Status", "Error"));
    LinkCursor f = modDownSession::GetSiteItems(1);
    const int n = f.RecordCount();
    // Forward, MoveNext after a delete reaches the row after the deleted one, so count passes
    // visit every row.
    for (int i = 0; i < n; ++i) {
        if (f.FieldText("Status").contains("error", Qt::CaseInsensitive)) {
            ASSERT_TRUE(f.Delete());
        }
        f.MoveNext();
    }
    EXPECT_EQ(f.RecordCount(), 0);
}

// Many cursors appending, deleting and walking at random, long dead runs
// included, against a plain model: a row's next row is the first live row
// appended after it, its previous row the last live one appended before it.
TEST_F(ListTest, RandomCursorWorkMatchesAPlainModel)
{
    // Names are appended in rising order, so live stays sorted and the lookups below can use
    // binary search.
    std::vector<int> live; // the link names in list order; names rise with appends
    int nextName = 0;
    auto append = [&] {
        ASSERT_TRUE(modDownSession::AddLink(url(QByteArray::number(nextName).constData()), 1));
        live.push_back(nextName++);
    };
    for (int i = 0; i < 300; ++i)
        append();

    enum Where { Before, After, On };
    struct Model
    {
        Where where = Before;
        int name = -1;
    };
    constexpr int kCursors = 6;
    // Every cursor starts as a copy of one cursor on the first row, which the models record as On
    // name 0.
    std::vector<LinkCursor> cursors(kCursors, modDownSession::GetSiteItems(1));
    std::vector<Model> models(kCursors, Model{On, 0});

    // Gives a name's index in the list, or -1 once that row is deleted.
    auto placeOf = [&](int name) {
        auto it = std::lower_bound(live.begin(), live.end(), name);
        return (it != live.end() && *it == name) ? int(it - live.begin()) : -1;
    };
    // Maps an index to a model: below 0 is before the start, at or past the size is after the end.
    auto standOn = [&](Model& m, int place) {
        if (place < 0)
            m = {Before, -1};
        else if (place >= int(live.size()))
            m = {After, -1};
        else
            m = {On, live[size_t(place)]};
    };
    auto nameOf = [](const LinkCursor& c) { return c.FieldText(LinkField::LinkURL).section(u'/', -1).toInt(); };

    // Every removal is announced at the place the model gives, with the row still readable there.
    int removals = 0;
    // The signal fires before the model erases the name, so the row index the list gives must
    // match live and still read back the removed link. Only site 1 is used, and it sits at site
    // row 0.
    QObject::connect(list.get(), &DownloadList::linkRowAboutToBeRemoved, list.get(), [&](int site, int row) {
        ASSERT_EQ(site, 0);
        ASSERT_EQ(list->LinkValue(0, row, LinkField::LinkURL).toString(), url(QByteArray::number(live[size_t(row)]).constData()));
        ++removals;
    });

    // A fixed seed makes every run take the same 20000 steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(4711);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int step = 0; step < 20000; ++step) {
        const int i = pick(kCursors);
        LinkCursor& c = cursors[size_t(i)];
        Model& m = models[size_t(i)];
        const int op = pick(100);
        if (op < 12) {
            c.MoveFirst();
            standOn(m, 0);
        } else if (op < 20) {
            c.MoveLast();
            standOn(m, int(live.size()) - 1);
        } else if (op < 45) {
            const bool moved = c.MoveNext();
            // A cursor moves next unless it is already past the end. From a deleted row it reaches
            // the first live name greater than its own, which upper_bound finds in live.
            ASSERT_EQ(moved, m.where != After) << step;
            if (m.where == Before)
                standOn(m, 0);
            else if (m.where == On)
                standOn(m, int(std::upper_bound(live.begin(), live.end(), m.name) - live.begin()));
        } else if (op < 65) {
            const bool moved = c.MovePrevious();
            ASSERT_EQ(moved, m.where != Before) << step;
            if (m.where == After)
                standOn(m, int(live.size()) - 1);
            else if (m.where == On)
                standOn(m, int(std::lower_bound(live.begin(), live.end(), m.name) - live.begin()) - 1);
        } else if (op < 83) {
            const int place = m.where == On ? placeOf(m.name) : -1;
            const int before = removals;
            // Delete succeeds only while the cursor's row is still live, and each success sends
            // exactly one removal signal.
            ASSERT_EQ(c.Delete(), place >= 0) << step;
            if (place >= 0) {
                ASSERT_EQ(removals, before + 1);
                live.erase(live.begin() + place);
            }
        } else if (op < 87) {
            // A clear walk: from the last row back, deleting nearly every row.
            c.MoveLast();
            standOn(m, int(live.size()) - 1);
            while (!c.Bof()) {
                if (pick(10) != 0) {
                    ASSERT_TRUE(c.Delete());
                    // Inside the walk the cursor is always on a live row, so placeOf cannot give
                    // -1 here.
                    live.erase(live.begin() + placeOf(m.name));
                }
                c.MovePrevious();
                standOn(m, int(std::lower_bound(live.begin(), live.end(), m.name) - live.begin()) - 1);
            }
        } else if (op < 93) {
            append();
        } else if (op < 96) {
            // AddNew appends a blank row and puts the cursor on it. Setting LinkURL gives the row
            // the next name, keeping the model's order.
            ASSERT_TRUE(c.AddNew());
            ASSERT_TRUE(c.SetField(LinkField::LinkURL, url(QByteArray::number(nextName).constData())));
            live.push_back(nextName++);
            m = {On, live.back()};
        } else {
            const int j = pick(kCursors);
            // Assigning one cursor to another copies its position, including a deleted state, so
            // the model is copied with it.
            cursors[size_t(j)] = c;
            models[size_t(j)] = m;
        }

        // Every cursor, not just the one that moved, agrees with its model.
        for (int k = 0; k < kCursors; ++k) {
            const LinkCursor& ck = cursors[size_t(k)];
            const Model& mk = models[size_t(k)];
            const int place = mk.where == On ? placeOf(mk.name) : -1;
            ASSERT_EQ(ck.RecordCount(), int(live.size()));
            // In an empty list every cursor is at both ends, whatever its model says.
            ASSERT_EQ(ck.Eof(), mk.where == After || live.empty()) << step << " cursor " << k;
            ASSERT_EQ(ck.Bof(), mk.where == Before || live.empty()) << step << " cursor " << k;
            ASSERT_EQ(ck.HasRow(), place >= 0) << step << " cursor " << k;
            // A cursor counts as deleted exactly when it stands on a name that is no longer live.
            ASSERT_EQ(ck.IsDeleted(), mk.where == On && place < 0) << step << " cursor " << k;
            ASSERT_EQ(ck.Position(), place) << step << " cursor " << k;
            if (place >= 0) {
                ASSERT_EQ(nameOf(ck), mk.name) << step << " cursor " << k;
            }
        }
        if (!live.empty()) {
            const int at = pick(int(live.size()));
            ASSERT_EQ(list->LinkAt(0, at).FieldText(LinkField::LinkURL), url(QByteArray::number(live[size_t(at)]).constData()));
        }
        // The duplicate test counts live rows only, across compactions and index growth.
        const int asked = pick(nextName);
        // Each name is added once, so the count is 1 while its row lives and 0 after. Names that
        // have never been added are not asked about, since asked is below nextName.
        ASSERT_EQ(list->CountLinkURL(1, url(QByteArray::number(asked).constData())), placeOf(asked) >= 0 ? 1 : 0) << step;
        // Keep the list from emptying for long or growing without end.
        if (live.size() < 20 || (live.size() < 400 && pick(4) == 0))
            append();
    }
    EXPECT_EQ(links(1).size(), int(live.size()));
}

TEST_F(ListTest, CursorAtEitherEndSeesRowsAppendedLater)
{
    LinkCursor empty = modDownSession::GetSiteItems(2);
    ASSERT_TRUE(empty.Eof());
    LinkCursor before = empty;
    before.MoveLast();
    ASSERT_TRUE(before.Bof());
    ASSERT_TRUE(modDownSession::AddLink("http://youtube.com/watch?v=1", 2));
    // A cursor past the end stays there when a row is appended, until it is moved.
    EXPECT_TRUE(empty.Eof()) << "stays past the end until moved";
    // MovePrevious from past the end reaches the new row, and MoveNext from before the start
    // reaches it too.
    ASSERT_TRUE(empty.MovePrevious());
    EXPECT_EQ(empty.FieldText("LinkURL"), "http://youtube.com/watch?v=1");
    ASSERT_TRUE(before.MoveNext());
    EXPECT_EQ(before.FieldText("LinkURL"), "http://youtube.com/watch?v=1");
    // A default-constructed cursor is bound to no site and cannot move.
    EXPECT_FALSE(LinkCursor().MoveFirst());
}

TEST_F(ListTest, FieldWritesAreCheckedAgainstTheSchema)
{
    addRapid({"a"});
    LinkCursor c = modDownSession::GetSiteItems(1);

    struct Case
    {
        const char* field;
        QString text;
        bool accepted;
        QVariant stored;
    };
    // Whole-number fields accept only an integer that fits, with surrounding blanks allowed. "x",
    // "1.5", "" and 99999999999 are refused. ItemID accepts its current value 1 but refuses 3.
    // Status holds up to 50 characters, and 21 characters are too long for FileSize. LinkURL and
    // LocalFilePath take long texts, and an unknown field is refused with an invalid value.
    const Case cases[] = {
        {"IsDownloading", "1", true, 1},
        {"isdownloading", " 0 ", true, 0},
        {"CheckBox", "x", false, 0},
        {"CheckBox", "1.5", false, 0},
        {"CheckBox", "", false, 0},
        {"IsResume", "99999999999", false, 0},
        {"ItemID", "1", true, 1},
        {"ItemID", "3", false, 1},
        {"Status", QString(50, u'x'), true, QString(50, u'x')},
        {"Status", QString(51, u'y'), false, QString(50, u'x')},
        {"FileSize", QString(21, u'9'), false, "?"},
        {"WaitTimeInSec", "12", true, "12"},
        {"LinkURL", QString(100000, u'u'), true, QString(100000, u'u')},
        {"LocalFilePath", "/" + QString(1000, u'd'), true, "/" + QString(1000, u'd')},
        {"NoSuchField", "1", false, QVariant()},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.SetField(k.field, k.text), k.accepted) << k.field << " " << k.text.left(20).toStdString();
        // A refused write leaves the stored value as it was and sets LastError.
        if (!k.accepted) {
            EXPECT_FALSE(c.LastError().isEmpty()) << k.field;
        }
        EXPECT_EQ(c.Field(k.field), k.stored) << k.field;
    }
    // A number written to a text field is stored as its decimal text.
    EXPECT_TRUE(c.SetField("WaitTimeInSec", 7));
    EXPECT_EQ(c.Field(LinkField::WaitTimeInSec), QVariant(QStringLiteral("7")));
    EXPECT_TRUE(c.SetField(LinkField::CheckBox, 1));
    EXPECT_EQ(c.FieldInt("CHECKBOX"), 1);
    bool ok = true;
    // Reading a non-numeric text as a number gives 0 and sets ok to false.
    EXPECT_EQ(c.FieldInt("Status", &ok), 0);
    EXPECT_FALSE(ok);
}

class Recorder : public QObject
{
public:
    explicit Recorder(DownloadList* list)
    {
        // Each line records the site row count at the moment of the signal, so "about to" lines
        // show the count before the change and the others show it after.
        QObject::connect(list, &DownloadList::linkRowAboutToBeInserted, this, [=, this](int s, int r) {
            log << QStringLiteral("+? %1 %2 n=%3").arg(s).arg(r).arg(list->LinkRowCount(s));
        });
        QObject::connect(list, &DownloadList::linkRowInserted, this, [=, this](int s, int r) {
            log << QStringLiteral("+ %1 %2 n=%3 %4")
                       .arg(s)
                       .arg(r)
                       .arg(list->LinkRowCount(s))
                       .arg(list->LinkValue(s, r, LinkField::LinkURL).toString().section(u'/', -1));
        });
        QObject::connect(list, &DownloadList::linkRowAboutToBeRemoved, this, [=, this](int s, int r) {
            log << QStringLiteral("-? %1 %2 n=%3").arg(s).arg(r).arg(list->LinkRowCount(s));
        });
        QObject::connect(list, &DownloadList::linkRowRemoved, this, [=, this](int s, int r) {
            log << QStringLiteral("- %1 %2 n=%3").arg(s).arg(r).arg(list->LinkRowCount(s));
        });
        QObject::connect(list, &DownloadList::linkFieldChanged, this, [=, this](int s, int r, int f) {
            log << QStringLiteral("= %1 %2 %3 %4").arg(s).arg(r).arg(f).arg(list->LinkValue(s, r, LinkField(f)).toString());
        });
        QObject::connect(list, &DownloadList::siteFieldChanged, this,
                         [this](int s, int f) { log << QStringLiteral("site= %1 %2").arg(s).arg(f); });
    }
    QStringList log;
};

TEST_F(ListTest, ViewsAreToldOfEveryChangeAsItHappens)
{
    Recorder rec(list.get());
    addRapid({"a"});
    ASSERT_TRUE(modDownSession::AddLink("http://hotfile.com/dl/h", SiteCode::HotFile));
    LinkCursor c = modDownSession::GetSiteItems(1);
    ASSERT_TRUE(c.SetField("Status", "Complete"));
    ASSERT_TRUE(c.SetField("Status", "Complete")); // no change, no signal
    ASSERT_FALSE(c.SetField("CheckBox", "x"));     // refused, no signal
    ASSERT_TRUE(c.AddNew());
    ASSERT_TRUE(c.Delete());
    SiteRowCursor s = list->NewSiteRowCursor();
    ASSERT_TRUE(s.SetField("ActiveTotal", "1 Active, 1 Total"));
    EXPECT_FALSE(s.SetField("ID", "2"));

    // The hotfile row is at site row 6. The second, unchanged Status write and the refused
    // CheckBox write send nothing. The blank row from AddNew has an empty last segment. The
    // refused site ID write sends nothing, while the accepted ActiveTotal write sends one site
    // signal.
    const QStringList expected = {
        "+? 0 0 n=0", "+ 0 0 n=1 a", "+? 6 0 n=0", "+ 6 0 n=1 h", "= 0 0 4 Complete",
        "+? 0 1 n=1", "+ 0 1 n=2 ",  "-? 0 1 n=2", "- 0 1 n=1",   "site= 0 2",
    };
    EXPECT_EQ(rec.log, expected);
}

TEST_F(ListTest, SiteRowCursorsWalkSitesAndHandOutBoundLinkCursors)
{
    addRapid({"a"});
    ASSERT_TRUE(modDownSession::AddLink("http://megaupload.com/?d=1", 3));
    // ListCursor returns a reference to the list's own site cursor; the copy made from it moves on
    // its own.
    SiteRowCursor& listCursor = list->ListCursor();
    listCursor.MoveFirst();
    SiteRowCursor clone = listCursor;
    clone.MoveNext();
    clone.MoveNext();
    EXPECT_EQ(listCursor.FieldInt("ID"), 1);
    LinkCursor mega = clone.SubItem();
    clone.MoveFirst();
    // A link cursor taken from a site row stays bound to that site after the site cursor moves
    // away.
    EXPECT_EQ(mega.SiteID(), 3) << "a link cursor stays with its site";
    EXPECT_EQ(mega.FieldText("LinkURL"), "http://megaupload.com/?d=1");
    // SubItem is not readable as a field. Site_Name is matched ignoring case, and a name of 71
    // characters is refused.
    EXPECT_FALSE(clone.Field("SubItem").isValid());
    EXPECT_TRUE(clone.SetField("site_name", "RS"));
    EXPECT_EQ(list->SiteValue(0, SiteField::Site_Name).toString(), "RS");
    EXPECT_FALSE(clone.SetField("Site_Name", QString(71, u'n')));
    clone.MoveLast();
    EXPECT_EQ(clone.FieldText("Site_Name"), "FileFactory");
    // MoveNext from the last site succeeds and lands past the end, where SubItem gives a null
    // cursor.
    ASSERT_TRUE(clone.MoveNext());
    EXPECT_TRUE(clone.Eof());
    EXPECT_TRUE(clone.SubItem().IsNull());
    // SiteRowOf maps a site id to its row index, and LinkAt takes that row index: row 2 is site 3.
    EXPECT_EQ(list->SiteRowOf(5), 4);
    EXPECT_EQ(list->LinkAt(2, 0).FieldText("LinkURL"), "http://megaupload.com/?d=1");
    EXPECT_TRUE(list->LinkAt(2, 1).IsNull());
}

TEST_F(ListTest, ANewListDropsTheOldOneButNotItsCursorsRows)
{
    addRapid({"a"});
    LinkCursor old = modDownSession::GetSiteItems(1);
    ASSERT_TRUE(modMain::CreateDownloadList());
    EXPECT_EQ(modMain::GetDownloadList()->SiteRowCount(), 0);
    ASSERT_TRUE(modMain::AddSiteRows());
    EXPECT_EQ(modMain::GetDownloadList()->SiteRowCount(), 8);
    EXPECT_EQ(modDownSession::GetSiteItems(1).RecordCount(), 0);
    // The old cursor still reads and writes its rows after its list has been replaced. The new
    // list does not see those rows, so the same link is accepted there.
    EXPECT_EQ(old.FieldText("LinkURL"), url("a"));
    EXPECT_TRUE(old.SetField("Status", "Stopped"));
    EXPECT_TRUE(modDownSession::AddLink(url("a"), 1)) << "the new list does not hold it";
}

} // namespace
