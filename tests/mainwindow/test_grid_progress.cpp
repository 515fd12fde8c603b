// The progress bar of a link row's numeric status, checked pixel by pixel on
// an image against a picture built independently: the label in the bar colour
// on the back colour, with the two colours exchanged inside the bar.
#include "downloadlist/DownloadList.h"
#include "mainwindow/DownloadGridModel.h"
#include "mainwindow/ProgressDelegate.h"
#include "tests/support/ScopedLocale.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::ScopedLocale;

const QColor kBar(0, 0, 200);
const QColor kBack(240, 230, 140);
const QColor kSelBack(80, 80, 80);
const QColor kSelFore(250, 250, 250);
const QRect kCell(0, 0, 100, 18);

QFont labelFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    return f;
}

QImage blankImage()
{
    QImage img(kCell.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    return img;
}

// What the cell must look like: label on ground, colours swapped left of barWidth.
QImage expectedCell(const QString& label, int barWidth, const QColor& bar, const QColor& back)
{
    QImage img = blankImage();
    {
        QPainter p(&img);
        p.fillRect(kCell, back);
        QFont f = labelFont();
        f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        p.setPen(bar);
        p.drawText(kCell, Qt::AlignCenter | Qt::TextSingleLine, label);
    }
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < barWidth; ++x)
            img.setPixelColor(x, y, img.pixelColor(x, y) == back ? bar : back);
    }
    return img;
}

// First differing pixel, for a readable failure.
std::string firstDifference(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1,%2): %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixelColor(x, y).name(), b.pixelColor(x, y).name())
                    .toStdString();
        }
    }
    return {};
}

bool hasColor(const QImage& img, const QColor& c)
{
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixelColor(x, y) == c)
                return true;
        }
    }
    return false;
}

// One link row whose fields the tests set, painted through the delegate.
class ProgressCell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_list = std::make_shared<DownloadList>();
        m_list->AppendSiteRow({1, QStringLiteral("RapidShare"), QStringLiteral("0 Active, 0 Total")});
        LinkItem item;
        item.ItemID = 1;
        item.LinkURL = QStringLiteral("http://rapidshare.com/files/1/a.zip");
        m_row = m_list->AppendLink(item);
        m_model.setDownloadList(m_list);
        m_delegate.setBarColors(kBar, kBack);
        ProgressDelegate::BandColors colors;
        colors.selected = {kSelBack, kSelFore};
        m_delegate.setBandColors(DownloadGridModel::LinkBand, colors);
    }

    QImage paint(int column, bool selected = false)
    {
        QImage img = blankImage();
        QPainter p(&img);
        QStyleOptionViewItem option;
        option.rect = kCell;
        option.font = labelFont();
        option.state = QStyle::State_Enabled;
        if (selected)
            option.state |= QStyle::State_Selected;
        m_delegate.paint(&p, option, m_model.linkIndex(0, 0, column));
        return img;
    }

    std::shared_ptr<DownloadList> m_list;
    LinkCursor m_row;
    DownloadGridModel m_model;
    ProgressDelegate m_delegate;
};

TEST_F(ProgressCell, NumericStatusDrawsTheBarAndLabelOfTheRoundedClampedValue)
{
    ScopedLocale c(QLocale::c());
    struct Case
    {
        const char* status;
        const char* label;
        int barWidth; // of 100 pixels
    };
    const Case cases[] = {
        {"45.5", "46%", 46},  // halves go to the even neighbour
        {"44.5", "44%", 44},
        {"0", "0%", 0},       // no bar: the label in the bar colour on the back colour
        {"100", "100%", 100}, // all bar: the label in the back colour
        {"150", "100%", 100},
        {"1e12", "100%", 100}, // far past a 32-bit number: still a full bar
        {"-5", "0%", 0},
        {" 7 ", "7%", 7},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(m_row.SetField(LinkField::Status, QString::fromLatin1(k.status)));
        const QImage got = paint(int(LinkField::Status));
        const QImage want = expectedCell(QString::fromLatin1(k.label), k.barWidth, kBar, kBack);
        EXPECT_EQ(firstDifference(got, want), std::string()) << k.status;
    }
}

TEST_F(ProgressCell, TheLocalesDecimalCommaIsANumber)
{
    ScopedLocale de(QLocale(QLocale::German));
    ASSERT_TRUE(m_row.SetField(LinkField::Status, QStringLiteral("45,5")));
    EXPECT_EQ(firstDifference(paint(int(LinkField::Status)), expectedCell(QStringLiteral("46%"), 46, kBar, kBack)),
              std::string());
}

TEST_F(ProgressCell, SelectedCellIsCoveredWholeInItsSelectionColours)
{
    ScopedLocale c(QLocale::c());
    ASSERT_TRUE(m_row.SetField(LinkField::Status, QStringLiteral("30")));
    const QImage got = paint(int(LinkField::Status), true);
    // Selection back colour everywhere, the label in the selection text colour, no bar.
    const QImage want = expectedCell(QStringLiteral("30%"), 100, kSelBack, kSelFore);
    EXPECT_EQ(firstDifference(got, want), std::string());
    EXPECT_FALSE(hasColor(got, kBar));
}

TEST_F(ProgressCell, OnlyANumericStatusGetsABar)
{
    ScopedLocale c(QLocale::c());
    const char* texts[] = {"Waiting", "Complete", "Stopped(45%)", "1.5 MB so far", "Wait 30 Seconds", ""};
    for (const char* text : texts) {
        ASSERT_TRUE(m_row.SetField(LinkField::Status, QString::fromLatin1(text)));
        EXPECT_FALSE(hasColor(paint(int(LinkField::Status)), kBar)) << text;
    }
    // Digits in another column stay text.
    ASSERT_TRUE(m_row.SetField(LinkField::Status, QStringLiteral("Waiting")));
    ASSERT_TRUE(m_row.SetField(LinkField::FileSize, QStringLiteral("45")));
    ASSERT_TRUE(m_row.SetField(LinkField::WaitTimeInSec, QStringLiteral("45")));
    EXPECT_FALSE(hasColor(paint(int(LinkField::FileSize)), kBar));
    EXPECT_FALSE(hasColor(paint(int(LinkField::WaitTimeInSec)), kBar));
}

TEST(ProgressBar, EveryPixelIsOneOfTheTwoColours)
{
    // The label is drawn without antialiasing, so the exchange inside the bar
    // leaves no third colour, whatever the painter's font.
    QImage img = blankImage();
    {
        QPainter p(&img);
        QFont f = labelFont();
        f.setPointSize(9);
        p.setFont(f);
        ProgressDelegate::DrawProgressBar(&p, kCell, 63, kBar, kBack, false, true);
    }
    int bar = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            ASSERT_TRUE(c == kBar || c == kBack) << x << "," << y << " " << c.name().toStdString();
            bar += (y == 0 && c == kBar);
        }
    }
    EXPECT_EQ(bar, 63) << "the top line is ground only: bar colour on 63 of 100 pixels";
}

} // namespace
