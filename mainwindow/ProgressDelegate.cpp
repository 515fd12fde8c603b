/*
 * Paints the download grid's cells in colours kept per band. initStyleOption sets each cell's
 * ground, text and selection colours from its band, with groundOf choosing the ground. paint first
 * offers the cell to BeforeDrawBackground, which draws a link row's numeric Status as a bar
 * through DrawProgressBar. Any cell it turns down goes to the default painting, which uses the
 * colours initStyleOption set.
 */
#include "mainwindow/ProgressDelegate.h"

#include "mainwindow/DownloadGridModel.h"
#include "pipeline/PageText.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

ProgressDelegate::ProgressDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void ProgressDelegate::setBandColors(int band, const BandColors& colors)
{
    // Band numbers outside the stored bands are ignored here; bandColors answers them with a set
    // whose colours are all invalid.
    if (band >= 0 && band < int(m_bands.size()))
        m_bands[size_t(band)] = colors;
}

ProgressDelegate::BandColors ProgressDelegate::bandColors(int band) const
{
    if (band >= 0 && band < int(m_bands.size()))
        return m_bands[size_t(band)];
    return {};
}

void ProgressDelegate::setBarColors(const QColor& bar, const QColor& back)
{
    m_barColor = bar;
    m_backColor = back;
}

int ProgressDelegate::ProgressValue(double percent)
{
    // Held before the conversion, so a huge status still draws a full bar.
    if (std::isnan(percent))
        return 0;
    // Clamping first keeps the int conversion in range: 1e12 becomes 100 and -5 becomes 0. Then
    // 42.5 rounds to 42 and 43.5 to 44.
    return int(PageText::RoundHalfEven(std::clamp(percent, 0.0, 100.0)));
}

void ProgressDelegate::DrawProgressBar(QPainter* painter, const QRect& rect, int percent, const QColor& barColor,
                                       const QColor& backColor, bool selected, bool drawText)
{
    const int v = std::clamp(percent, 0, 100);
    const QColor c1 = barColor.toRgb();
    const QColor c2 = backColor.toRgb();

    // The clip, pen, font and composition mode set below are undone by restore, so the next cell
    // starts from the painter as it was.
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->setPen(Qt::NoPen);
    painter->fillRect(rect, c2);

    if (drawText) {
        QFont font = painter->font();
        font.setStyleStrategy(QFont::NoAntialias);
        painter->setFont(font);
        painter->setPen(c1);
        const QString text = QString::number(v) + u'%';
        painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    }

    QRect bar = rect;
    // An unselected bar spans v percent of the cell. For 37 on a 120-pixel cell, 0.37 × 120 = 44.4
    // gives 44 pixels. A selected cell keeps the whole rect, so its two colours change places
    // everywhere.
    if (!selected)
        bar.setWidth(int(PageText::RoundHalfEven(v / 100.0 * rect.width())));

    // A painter may have no paint engine; such a painter takes the second branch.
    if (painter->paintEngine() && painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        // Two NOT-XOR fills turn each pixel p into p ^ c1 ^ c2: the two
        // colours change places inside the bar, the label included.
        painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter->fillRect(bar, c1);
        painter->fillRect(bar, c2);
    } else if (!bar.isEmpty()) {
        // Engines without raster operations: the same picture, drawn again
        // inside the bar with the colours exchanged.
        painter->setClipRect(bar, Qt::IntersectClip);
        painter->fillRect(bar, c1);
        if (drawText) {
            painter->setPen(c2);
            painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, QString::number(v) + u'%');
        }
    }
    painter->restore();
}

bool ProgressDelegate::isProgressCell(const QModelIndex& index)
{
    // Only the link band's Status column, and only when the model gives a progress value; any
    // other Status cell is painted the default way.
    return DownloadGridModel::bandOf(index) == DownloadGridModel::LinkBand
        && index.data(DownloadGridModel::ColumnKeyRole).toString() == QLatin1String("Status")
        && index.data(DownloadGridModel::ProgressRole).isValid();
}

bool ProgressDelegate::BeforeDrawBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    if (!isProgressCell(index))
        return false;
    const int v = ProgressValue(index.data(DownloadGridModel::ProgressRole).toDouble());
    const bool selected = option.state & QStyle::State_Selected;
    QColor c1;
    QColor c2;
    // A selected cell takes the resolved palette, so a band's own selection colours win over the
    // system's.
    if (selected) {
        QStyleOptionViewItem resolved = option;
        initStyleOption(&resolved, index);
        c1 = resolved.palette.color(QPalette::Highlight);
        c2 = resolved.palette.color(QPalette::HighlightedText);
    } else {
        // Read at each paint, so a change of the system palette shows without a call to
        // setBarColors.
        const QPalette system = QGuiApplication::palette();
        c1 = m_barColor.isValid() ? m_barColor : system.color(QPalette::Highlight);
        c2 = m_backColor.isValid() ? m_backColor : system.color(QPalette::HighlightedText);
    }
    painter->save();
    // The cell's font, so the label matches the text of the other cells.
    painter->setFont(option.font);
    DrawProgressBar(painter, option.rect, v, c1, c2, selected, true);
    painter->restore();
    return true;
}

bool ProgressDelegate::BeforeDrawForeground(const QModelIndex& index) const
{
    return isProgressCell(index);
}

QColor ProgressDelegate::groundOf(const QModelIndex& index, bool selected, bool current) const
{
    const int band = DownloadGridModel::bandOf(index);
    // A cell outside any band gets an invalid colour, and initStyleOption then leaves its
    // background as the style set it.
    if (band < 0)
        return {};
    const BandColors& colors = m_bands[size_t(band)];
    if (selected)
        return colors.selected.back;
    QColor ground = colors.normal.back;
    if (band == DownloadGridModel::SiteBand && colors.site.back.isValid())
        ground = colors.site.back;
    else if (band == DownloadGridModel::LinkBand && index.row() % 2 == 1 && colors.alternate.back.isValid())
        ground = colors.alternate.back;
    // The current row is lit with the band's active colour laid over its
    // ground, under the text, so that its text stays as dark as the others'.
    const QColor active = colors.active.back;
    // The blend ignores the ground's alpha. White under a blue active colour with alpha 0.25 gives
    // (0.75, 0.75, 1).
    if (current && ground.isValid() && active.isValid()) {
        const qreal a = active.alphaF();
        ground = QColor::fromRgbF(float(ground.redF() * (1 - a) + active.redF() * a),
                                  float(ground.greenF() * (1 - a) + active.greenF() * a),
                                  float(ground.blueF() * (1 - a) + active.blueF() * a));
    }
    return ground;
}

bool ProgressDelegate::isCurrentRow(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view)
        return false;
    const QModelIndex current = view->currentIndex();
    // The parents are compared too, so the same row number under another parent is not lit.
    return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
}

void ProgressDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const int band = DownloadGridModel::bandOf(index);
    if (band < 0)
        return;
    const BandColors& colors = m_bands[size_t(band)];

    Appearance ground = colors.normal;
    // Odd link rows take the alternate text colour as well as its ground.
    if (band == DownloadGridModel::LinkBand && index.row() % 2 == 1 && colors.alternate.back.isValid())
        ground = colors.alternate;
    // The ground is always computed as unselected; a selected row is painted from the Highlight
    // colour set below.
    ground.back = groundOf(index, false, isCurrentRow(*option, index));
    if (ground.back.isValid())
        option->backgroundBrush = ground.back;
    if (ground.fore.isValid())
        option->palette.setColor(QPalette::Text, ground.fore);
    if (colors.selected.back.isValid())
        option->palette.setColor(QPalette::Highlight, colors.selected.back);
    if (colors.selected.fore.isValid())
        option->palette.setColor(QPalette::HighlightedText, colors.selected.fore);
    // The style draws a tick box's edge from the window colour, darkened: a
    // dark window colour gives an edge that stands out from the grey rows.
    if (option->features & QStyleOptionViewItem::HasCheckIndicator)
        option->palette.setColor(QPalette::Window, QColor(48, 48, 48));
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Both calls test the same cell, so a progress cell skips the default painting whole, and
    // every other cell gets it.
    if (BeforeDrawBackground(painter, option, index) && BeforeDrawForeground(index))
        return;
    QStyledItemDelegate::paint(painter, option, index);
}
