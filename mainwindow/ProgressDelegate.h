#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <array>

// The grid's draw filter: paints every cell in its band's colours and a link
// row's numeric Status as a progress bar with the percentage centred on it.
//
// The bar is painted the way a raster display does it with NOT-XOR pens: the
// cell is filled with the back colour, the label drawn in the bar colour, then
// the bar's part of the cell is NOT-XORed twice, with the bar colour and then
// with the back colour. So the bar shows the bar colour with the label in the
// back colour, the rest the back colour with the label in the bar colour. A
// selected cell takes its selection colours instead and no bar: its back
// colour with the label in its text colour.
class ProgressDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // One colour set of a band.
    struct Appearance
    {
        QColor back;
        QColor fore; // invalid: the grid's text colour
    };

    // The colour sets of one band.
    struct BandColors
    {
        Appearance normal;    // rows
        Appearance alternate; // every second row
        Appearance active;    // the current row: back laid over the row's ground with its alpha
        Appearance selected;  // selected rows
        Appearance site;      // site rows' own ground (site band only)
    };

    explicit ProgressDelegate(QObject* parent = nullptr);

    void setBandColors(int band, const BandColors& colors);
    BandColors bandColors(int band) const;

    // The colours of an unselected bar: by default the system's highlight and
    // highlighted-text colours, read when a cell is painted.
    void setBarColors(const QColor& bar, const QColor& back);

    // A percentage as drawn: rounded to the nearest whole number, halves to
    // the even one, then held to 0..100.
    static int ProgressValue(double percent);

    // Paints rect as a bar of percent (held to 0..100) with barColor on
    // backColor; selected covers the whole cell (no bar). The label uses the
    // painter's font without antialiasing, so every pixel of the cell is one
    // of the two colours.
    static void DrawProgressBar(QPainter* painter, const QRect& rect, int percent, const QColor& barColor,
                                const QColor& backColor, bool selected, bool drawText);

    // The draw filter's two steps. True when the cell's layer is done here
    // and the default drawing is skipped.
    bool BeforeDrawBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    bool BeforeDrawForeground(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The ground a row's cells are painted on: its band's colour, the
    // selection's, or for the current row the active colour laid over it.
    QColor groundOf(const QModelIndex& index, bool selected, bool current) const;
    // True when index lies on the current row of the view that paints it.
    static bool isCurrentRow(const QStyleOptionViewItem& option, const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    static bool isProgressCell(const QModelIndex& index);

    std::array<BandColors, 2> m_bands;
    QColor m_barColor;  // invalid: the system's highlight colour
    QColor m_backColor; // invalid: the system's highlighted-text colour
};
