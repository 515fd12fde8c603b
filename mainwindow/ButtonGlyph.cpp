/*
 * Draws the main window's button pictures and the program icon with QPainter, with no image files.
 * Every glyph is laid out in unit coordinates: 0 to 1 across and down the button's rectangle,
 * mapped to pixels by at(), so one drawing serves any size. painter() returns a callable that
 * keeps the Kind, and the button calls it later with its painter, rectangle and current ink
 * colour. AppIconImage paints the icon at one size, and AppIcon gathers five sizes of it into one
 * QIcon.
 */
#include "mainwindow/ButtonGlyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ButtonGlyph {
namespace {

// The stroke grows with the rectangle but never falls below 1.4 px. A 16 px rectangle at the
// default 0.11 gets 1.76 px; a 10 px one would get 1.1 px and is raised to 1.4 px.
QPen inkPen(const QColor& ink, const QRectF& r, qreal scale = 0.11)
{
    return QPen(ink, qMax(1.4, r.width() * scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Maps a unit point into the rectangle. For example, (0.5, 0.5) in a rectangle at (2, 2) of size
// 16 by 16 lands on (10, 10).
QPointF at(const QRectF& r, qreal x, qreal y)
{
    return QPointF(r.left() + r.width() * x, r.top() + r.height() * y);
}

// Each QLineF here holds unit coordinates, and both ends go through at(). The call also replaces
// any pen set before it with the default-width ink pen.
void lines(QPainter& p, const QRectF& r, const QColor& ink, std::initializer_list<QLineF> unitLines)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(inkPen(ink, r));
    for (const QLineF& l : unitLines)
        p.drawLine(at(r, l.x1(), l.y1()), at(r, l.x2(), l.y2()));
}

// Three list rows, the last one shorter. Remove and the two clear glyphs share it, and their badge
// fills the lower right.
void listRows(QPainter& p, const QRectF& r, const QColor& ink)
{
    lines(p, r, ink, {{0.05, 0.2, 0.6, 0.2}, {0.05, 0.5, 0.6, 0.5}, {0.05, 0.8, 0.45, 0.8}});
}

// The disc starts at (0.48, 0.42) and is 0.58 of the side, so it overhangs the right edge
// slightly. The inner drawing gets the disc's central half: a quarter is cut from each side. The
// pen is turned off here, so the inner callable must set its own pen.
void badge(QPainter& p, const QRectF& r, const QColor& colour, const std::function<void(const QRectF&)>& inner)
{
    const QRectF b(at(r, 0.48, 0.42), QSizeF(r.width() * 0.58, r.height() * 0.58));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(b);
    inner(b.adjusted(b.width() * 0.25, b.height() * 0.25, -b.width() * 0.25, -b.height() * 0.25));
}

// A shaft from 0.12 to 0.88 and two wings from the tip. The wings end at 0.48 for the up arrow and
// at 0.52 for the down arrow, so both open by 0.36 of the height.
void arrow(QPainter& p, const QRectF& r, const QColor& ink, bool up)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(inkPen(ink, r, 0.13));
    const qreal tip = up ? 0.12 : 0.88;
    const qreal wing = up ? 0.48 : 0.52;
    p.drawLine(at(r, 0.5, 0.12), at(r, 0.5, 0.88));
    p.drawLine(at(r, 0.5, tip), at(r, 0.18, wing));
    p.drawLine(at(r, 0.5, tip), at(r, 0.82, wing));
}

} // namespace

// Kind is captured by value, so the returned painter stays valid after this call. Each case sets
// its own pen and brush because the painter's earlier state carries in.
forms::SkinButton::GlyphPainter painter(Kind kind)
{
    return [kind](QPainter& p, const QRectF& r, const QColor& ink) {
        p.setRenderHint(QPainter::Antialiasing);
        switch (kind) {
        case Kind::Add:
            lines(p, r, ink, {{0.5, 0.1, 0.5, 0.9}, {0.1, 0.5, 0.9, 0.5}});
            break;
        case Kind::Remove:
            listRows(p, r, ink);
            // A red badge with a white minus across its middle.
            badge(p, r, QColor(0xd9, 0x53, 0x4f), [&](const QRectF& b) {
                p.setPen(inkPen(Qt::white, b, 0.22));
                p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
            });
            break;
        case Kind::ClearAll: {
            // The bin's body is an open path with no top edge. The lid, its handle and two slanted
            // ribs are separate lines.
            p.setPen(inkPen(ink, r));
            p.setBrush(Qt::NoBrush);
            QPainterPath bin;
            bin.moveTo(at(r, 0.22, 0.28));
            bin.lineTo(at(r, 0.3, 0.92));
            bin.lineTo(at(r, 0.7, 0.92));
            bin.lineTo(at(r, 0.78, 0.28));
            p.drawPath(bin);
            p.drawLine(at(r, 0.1, 0.22), at(r, 0.9, 0.22));
            p.drawLine(at(r, 0.38, 0.08), at(r, 0.62, 0.08));
            p.drawLine(at(r, 0.42, 0.42), at(r, 0.44, 0.78));
            p.drawLine(at(r, 0.58, 0.42), at(r, 0.56, 0.78));
            break;
        }
        case Kind::ClearComplete:
            listRows(p, r, ink);
            // A green badge with a tick: from mid-left down to 0.4 of the width at the bottom,
            // then up to the top-right corner.
            badge(p, r, QColor(0x4c, 0xaf, 0x50), [&](const QRectF& b) {
                p.setPen(inkPen(Qt::white, b, 0.22));
                p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.left() + b.width() * 0.4, b.bottom()));
                p.drawLine(QPointF(b.left() + b.width() * 0.4, b.bottom()), QPointF(b.right(), b.top()));
            });
            break;
        case Kind::ClearError:
            listRows(p, r, ink);
            badge(p, r, QColor(0xd9, 0x53, 0x4f), [&](const QRectF& b) {
                p.setPen(inkPen(Qt::white, b, 0.22));
                p.drawLine(b.topLeft(), b.bottomRight());
                p.drawLine(b.topRight(), b.bottomLeft());
            });
            break;
        case Kind::Redownload: {
            p.setPen(inkPen(ink, r));
            p.setBrush(Qt::NoBrush);
            const QRectF c = r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
            // Qt arc angles are in sixteenths of a degree. The arc starts at 60 degrees and runs
            // 290 degrees, which leaves a 70 degree gap near the top right for the head.
            p.drawArc(c, 60 * 16, 290 * 16);
            // The path is never closed and the brush is off, so the head draws as an open chevron.
            QPainterPath head;
            head.moveTo(at(r, 0.72, 0.02));
            head.lineTo(at(r, 0.78, 0.3));
            head.lineTo(at(r, 0.5, 0.26));
            p.drawPath(head);
            break;
        }
        case Kind::Up:
            arrow(p, r, ink, true);
            break;
        case Kind::Down:
            arrow(p, r, ink, false);
            break;
        case Kind::ExpandCollapse:
            lines(p, r, ink, {{0.2, 0.38, 0.5, 0.12}, {0.5, 0.12, 0.8, 0.38}, {0.2, 0.62, 0.5, 0.88},
                              {0.5, 0.88, 0.8, 0.62}});
            break;
        case Kind::Help: {
            QFont f = p.font();
            f.setBold(true);
            // The mark fills 95% of the height. A 16 px rectangle gives a 15 px font.
            f.setPixelSize(int(r.height() * 0.95));
            p.setFont(f);
            p.setPen(ink);
            p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case Kind::About:
            p.setPen(inkPen(ink, r, 0.09));
            p.setBrush(Qt::NoBrush);
            // The one-pixel inset keeps the circle's stroke inside the rectangle. The dot at 0.28
            // has a radius of 0.07 of the width.
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            p.drawLine(at(r, 0.5, 0.45), at(r, 0.5, 0.75));
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(at(r, 0.5, 0.28), r.width() * 0.07, r.width() * 0.07);
            break;
        case Kind::Options: {
            p.setPen(inkPen(ink, r, 0.1));
            p.setBrush(Qt::NoBrush);
            const QPointF c = r.center();
            // Eight teeth, 45 degrees apart. Each runs from 0.3 to 0.48 of the width out from the
            // centre, and the 0.28 ring sits just inside their start.
            for (int i = 0; i < 8; ++i) {
                QLineF spoke = QLineF::fromPolar(r.width() * 0.48, i * 45.0);
                spoke.translate(c);
                QLineF inner = QLineF::fromPolar(r.width() * 0.3, i * 45.0);
                inner.translate(c);
                p.drawLine(inner.p2(), spoke.p2());
            }
            p.drawEllipse(c, r.width() * 0.28, r.width() * 0.28);
            p.drawEllipse(c, r.width() * 0.1, r.width() * 0.1);
            break;
        }
        case Kind::Update:
            p.setPen(inkPen(ink, r, 0.1));
            p.setBrush(Qt::NoBrush);
            p.drawArc(r.adjusted(1, 1, -1, -1), 100 * 16, 250 * 16);
            // lines() sets its own default-width pen, so the arrow is stroked at 0.11 while the
            // arc above uses 0.1.
            lines(p, r, ink, {{0.5, 0.2, 0.5, 0.66}, {0.5, 0.66, 0.33, 0.5}, {0.5, 0.66, 0.67, 0.5}});
            break;
        case Kind::Minimize:
            lines(p, r, ink, {{0.15, 0.75, 0.85, 0.75}});
            break;
        case Kind::Tray:
            lines(p, r, ink, {{0.1, 0.85, 0.9, 0.85}, {0.5, 0.1, 0.5, 0.62}, {0.5, 0.62, 0.28, 0.4},
                              {0.5, 0.62, 0.72, 0.4}});
            break;
        case Kind::Close:
            lines(p, r, ink, {{0.18, 0.18, 0.82, 0.82}, {0.82, 0.18, 0.18, 0.82}});
            break;
        case Kind::Start: {
            QPainterPath play;
            play.moveTo(at(r, 0.22, 0.1));
            play.lineTo(at(r, 0.88, 0.5));
            play.lineTo(at(r, 0.22, 0.9));
            play.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawPath(play);
            break;
        }
        case Kind::Stop:
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // Inset by 15% on each side, with 2 px corners.
            p.drawRoundedRect(r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15),
                              2, 2);
            break;
        case Kind::Folder: {
            p.setPen(inkPen(ink, r, 0.09));
            p.setBrush(Qt::NoBrush);
            QPainterPath folder;
            folder.moveTo(at(r, 0.05, 0.85));
            folder.lineTo(at(r, 0.05, 0.15));
            folder.lineTo(at(r, 0.38, 0.15));
            folder.lineTo(at(r, 0.48, 0.28));
            folder.lineTo(at(r, 0.95, 0.28));
            folder.lineTo(at(r, 0.95, 0.85));
            folder.closeSubpath();
            p.drawPath(folder);
            break;
        }
        }
    };
}

// Premultiplied ARGB is filled transparent first, so the corners outside the rounded square stay
// clear.
QImage AppIconImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset with side - 1 puts the edges on pixel centres, so the antialiased
    // outline is not blurred across two pixels.
    const QRectF r(0.5, 0.5, side - 1, side - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(forms::Skin::accent());
    // The corner radius is 22% of the side; at 32 px it is about 7 px.
    p.drawRoundedRect(r, side * 0.22, side * 0.22);
    // A downward arrow: a shaft from 0.42 to 0.58 across, running down to 0.48, and a head that
    // widens to 0.24 to 0.76 and ends at 0.76. The bar below it starts at 0.8.
    QPainterPath a;
    const qreal s = side;
    a.moveTo(s * 0.42, s * 0.16);
    a.lineTo(s * 0.58, s * 0.16);
    a.lineTo(s * 0.58, s * 0.48);
    a.lineTo(s * 0.76, s * 0.48);
    a.lineTo(s * 0.5, s * 0.76);
    a.lineTo(s * 0.24, s * 0.48);
    a.lineTo(s * 0.42, s * 0.48);
    a.closeSubpath();
    p.setBrush(forms::Skin::window());
    p.drawPath(a);
    p.drawRect(QRectF(s * 0.22, s * 0.8, s * 0.56, s * 0.07));
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    // Five sizes, so QIcon can pick a ready image close to each size it is asked for rather than
    // scaling one.
    for (int side : {16, 22, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(side)));
    return icon;
}

} // namespace ButtonGlyph
