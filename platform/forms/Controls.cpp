/*
 * Supplies the skin's colours, palette and fonts, the forms runtime's button and shift bit values,
 * and the skinned controls, each turning Qt input into the runtime's signals. TextBox keeps its
 * own copy of the text in m_text and raises Change itself, while m_setting stops its textChanged
 * handler from reacting to its own writes. BindWindow swaps in a window procedure on the handle
 * from win::BindWidget, so WM_SETTEXT reaches setText. SkinButton records in mouseReleaseEvent
 * whether the release landed on the arrow, and onClicked reads that flag while the base class
 * emits clicked, to choose between Click and DropDownClick. All painting takes its colours from
 * Skin.
 */
#include "platform/forms/Controls.h"

#include "platform/win/WidgetWindow.h"
#include "platform/win/WinUser.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace forms {

QColor Skin::window() { return QColor(0x23, 0x27, 0x2e); }
QColor Skin::titleBar() { return QColor(0x2c, 0x31, 0x3a); }
QColor Skin::accent() { return QColor(0xe8, 0x91, 0x3a); }
QColor Skin::text() { return QColor(0xe8, 0xea, 0xed); }
QColor Skin::mutedText() { return QColor(0x9a, 0xa3, 0xad); }
QColor Skin::buttonFace() { return QColor(0x33, 0x39, 0x42); }
QColor Skin::buttonHover() { return QColor(0x41, 0x49, 0x54); }
QColor Skin::border() { return QColor(0x4a, 0x52, 0x5e); }
QColor Skin::field() { return QColor(0x1a, 0x1d, 0x22); }
QColor Skin::accentText() { return QColor(0x1d, 0x20, 0x25); }

// setColor without a group sets every colour group, so the Disabled overrides at the end must come
// after those calls or they would be overwritten.
QPalette Skin::palette()
{
    QPalette p;
    p.setColor(QPalette::Window, window());
    p.setColor(QPalette::WindowText, text());
    p.setColor(QPalette::Base, field());
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2e, 0x35));
    p.setColor(QPalette::Text, text());
    p.setColor(QPalette::Button, buttonFace());
    p.setColor(QPalette::ButtonText, text());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, accentText());
    p.setColor(QPalette::ToolTipBase, titleBar());
    p.setColor(QPalette::ToolTipText, text());
    p.setColor(QPalette::PlaceholderText, mutedText());
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::Disabled, QPalette::WindowText, mutedText());
    p.setColor(QPalette::Disabled, QPalette::Text, mutedText());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, mutedText());
    return p;
}

// Faces with the metrics of the classic dialog font (and of its narrow cut),
// whichever the system has.
QFont Skin::font(qreal pointSize, bool bold)
{
    QFont f;
    // The first family installed on the system is used; the style hint picks some sans-serif face
    // when none of them is.
    f.setFamilies({QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

QFont Skin::narrowFont(qreal pointSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans Narrow"),
                   QStringLiteral("Arial Narrow")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    return f;
}

// Left is 1, Right 2 and Middle 4, and other buttons are ignored, so Left plus Middle gives 5.
int MouseButtonValue(Qt::MouseButtons buttons)
{
    int value = 0;
    if (buttons & Qt::LeftButton)
        value |= 1;
    if (buttons & Qt::RightButton)
        value |= 2;
    if (buttons & Qt::MiddleButton)
        value |= 4;
    return value;
}

// Shift is 1, Ctrl 2 and Alt 4, and Meta is ignored, so Ctrl+Alt gives 6.
int ShiftValue(Qt::KeyboardModifiers modifiers)
{
    int value = 0;
    if (modifiers & Qt::ShiftModifier)
        value |= 1;
    if (modifiers & Qt::ControlModifier)
        value |= 2;
    if (modifiers & Qt::AltModifier)
        value |= 4;
    return value;
}

// ---------------------------------------------------------------- Label

Label::Label(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Only a left release inside the label raises Click, so a press that is dragged off the label
    // and released outside it raises nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Click();
}

// ---------------------------------------------------------------- TextBox

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent)
{
    // textChanged also fires for setPlainText, so onEdited has to tell typing apart from setText
    // through m_setting.
    connect(this, &QPlainTextEdit::textChanged, this, &TextBox::onEdited);
}

// Rebuilds the CR LF form from the document's LF lines, so typing "a" then Enter stores "a\r\n".
// Change is raised only when that form differs from m_text.
void TextBox::onEdited()
{
    // setText stores the exact text and raises Change once itself.
    if (m_setting)
        return;
    QString typed = toPlainText();
    typed.replace(u'\n', QStringLiteral("\r\n"));
    if (typed == m_text)
        return;
    m_text = typed;
    Q_EMIT Change();
}

// m_text keeps the text verbatim, with no line-end normalising, so Text() returns a lone LF as
// given; the next keystroke rebuilds m_text from the document with CR LF ends. Equal text returns
// early and raises no Change.
void TextBox::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The document keeps one line break per CR LF pair; a lone CR or LF shows as a break too.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The flag spans setPlainText because textChanged is emitted synchronously inside it.
    m_setting = true;
    setPlainText(shown);
    m_setting = false;
    Q_EMIT Change();
}

namespace {

// The window property under which the window's previous procedure is kept, for chaining and as the
// mark that the swap was done.
constexpr const char* kTextBoxProp = "forms.TextBox.proc";

// Handles WM_SETTEXT only for a window that maps to a TextBox, reading lParam as local 8-bit text
// and treating null as empty, and returns 1. Every other message, and any window that does not map
// to a TextBox, goes to the stored previous procedure.
win32::LRESULT textBoxProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    const auto previous = reinterpret_cast<win32::WNDPROC>(win32::GetPropA(hwnd, kTextBoxProp));
    if (msg == win32::WM_SETTEXT) {
        if (auto* box = qobject_cast<TextBox*>(win::windowWidget(hwnd))) {
            const char* text = reinterpret_cast<const char*>(lParam);
            box->setText(text ? QString::fromLocal8Bit(text) : QString());
            return 1;
        }
    }
    return win32::CallWindowProcA(previous, hwnd, msg, wParam, lParam);
}

} // namespace

qint32 TextBox::BindWindow(const char* className)
{
    const win32::HWND hwnd = win::BindWidget(this, className);
    // The property check swaps the procedure at most once per window; a second swap would store
    // textBoxProc as its own previous procedure and recurse. A null handle skips the swap.
    if (hwnd && !win32::GetPropA(hwnd, kTextBoxProp)) {
        const win32::LONG_PTR previous =
            win32::SetWindowLongPtrA(hwnd, win32::GWLP_WNDPROC, reinterpret_cast<win32::LONG_PTR>(&textBoxProc));
        win32::SetPropA(hwnd, kTextBoxProp, reinterpret_cast<win32::HANDLE>(previous));
    }
    return hwnd;
}

// Tab moves the focus in both modes. A single-line box only loses wrapping and its scroll bars
// here.
void TextBox::setMultiLine(bool multiLine)
{
    setTabChangesFocus(true);
    setLineWrapMode(multiLine ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(multiLine ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TextBox::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT GotFocus();
}

void TextBox::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT LostFocus();
}

void TextBox::keyPressEvent(QKeyEvent* event)
{
    // Only Ctrl alone counts, so Ctrl+Shift+Tab goes to the base class. The inserted tab goes
    // through textChanged, so Change is raised.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        insertPlainText(QStringLiteral("\t"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- CheckBox

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent)
{
    // toggled fires only when the state actually changes, so setChecked with the current value
    // raises no Click.
    connect(this, &QCheckBox::toggled, this, &CheckBox::Click);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(18, 18);
}

bool CheckBox::setValue(int value)
{
    // Values such as 2 or -1 leave the state as it is.
    if (value != 0 && value != 1)
        return false;
    setChecked(value == 1);
    return true;
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box leaves room around it for the focus ring.
    const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    p.setPen(QPen(isChecked() ? Skin::accent() : Skin::mutedText(), 1.5));
    p.setBrush(isChecked() ? Skin::accent() : Skin::field());
    p.drawRoundedRect(box, 2.5, 2.5);
    if (isChecked()) {
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        p.setPen(QPen(Skin::accentText(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    // The ring is drawn in the 2.5 px margin on any focus, unlike SkinButton's ring, which is
    // shown only after keyboard navigation.
    if (hasFocus()) {
        p.setPen(QPen(Skin::accent(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    }
}

// ---------------------------------------------------------------- SkinButton

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &SkinButton::onClicked);
}

void SkinButton::onClicked()
{
    // exchange reads the flag and clears it. Space, an access key and click() never set it, so
    // they raise Click.
    const bool arrow = std::exchange(m_releasedOnArrow, false);
    if (arrow)
        Q_EMIT DropDownClick();
    else
        Q_EMIT Click();
}

bool SkinButton::event(QEvent* event)
{
    // A button with a glyph only is named by its tooltip, unless named by hand.
    if (event->type() == QEvent::ToolTipChange && (accessibleName().isEmpty() || accessibleName() == m_nameFromTip)) {
        m_nameFromTip = toolTip();
        setAccessibleName(m_nameFromTip);
    }
    return QAbstractButton::event(event);
}

void SkinButton::setGlyph(GlyphPainter glyph)
{
    m_glyph = std::move(glyph);
    update();
}

void SkinButton::setDropDown(bool on)
{
    m_dropDown = on;
    update();
}

void SkinButton::setAccent(bool on)
{
    m_accent = on;
    update();
}

void SkinButton::setFlat(bool on)
{
    m_flat = on;
    update();
}

QRect SkinButton::dropDownRect() const
{
    if (!m_dropDown)
        return {};
    // The arrow is 18 px wide, or a third of a narrow button: 90 wide gives 18 at x 72, 45 wide
    // gives 15 at x 30. Without a drop-down the rect is empty and contains no point.
    const int w = qMin(18, width() / 3);
    return QRect(width() - w, 0, w, height());
}

QSize SkinButton::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // A 60 px caption with a glyph and an arrow gives 60+28+18 = 106 by 30.
    return QSize(textWidth + (m_glyph ? 28 : 16) + (m_dropDown ? 18 : 0), 30);
}

void SkinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts 1 px pen lines on pixel centres.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool pressed = isDown();

    // Hover replaces the resting face even on a flat button, pressing darkens whatever face is
    // current, and disabled darkens it further.
    QColor face = m_accent ? Skin::accent() : Skin::buttonFace();
    if (m_flat)
        face = Qt::transparent;
    if (m_hover)
        face = m_accent ? Skin::accent().lighter(112) : Skin::buttonHover();
    if (pressed)
        face = face.darker(125);
    if (!isEnabled())
        face = face.darker(140);

    // A flat button at rest is transparent, so neither its fill nor its border is drawn.
    if (face.alpha() > 0) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, face.lighter(108));
        g.setColorAt(1, face.darker(108));
        p.setBrush(g);
        p.setPen(m_flat ? Qt::NoPen : QPen(m_accent ? face.darker(130) : Skin::border(), 1));
        p.drawRoundedRect(r, 4, 4);
    }

    const QColor ink = m_accent ? QColor(0x1d, 0x20, 0x25) : (isEnabled() ? Skin::text() : Skin::mutedText());
    QRectF content = r;
    if (m_dropDown) {
        const QRectF arrowPart = QRectF(dropDownRect()).adjusted(0, 0, -0.5, -0.5);
        p.setPen(QPen(m_accent ? face.darker(140) : Skin::border(), 1));
        p.drawLine(QPointF(arrowPart.left(), r.top() + 5), QPointF(arrowPart.left(), r.bottom() - 5));
        const QPointF c = arrowPart.center();
        QPainterPath arrow;
        arrow.moveTo(c.x() - 4, c.y() - 2);
        arrow.lineTo(c.x() + 4, c.y() - 2);
        arrow.lineTo(c.x(), c.y() + 3);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(arrow);
        // The caption is then centred in the part left of the separator.
        content.setRight(arrowPart.left());
    }

    const bool hasText = !text().isEmpty();
    if (m_glyph) {
        // A 30 px button has a content height of 29, capped to 28, so the glyph side is 16 with
        // text or 18 without.
        const qreal side = qMin(content.height(), 28.0) - (hasText ? 12 : 10);
        QRectF glyphRect(0, 0, side, side);
        if (hasText)
            glyphRect.moveCenter(QPointF(content.left() + 8 + side / 2, content.center().y()));
        else
            glyphRect.moveCenter(content.center());
        // save and restore stop pen, brush or transform changes made by the glyph painter from
        // reaching the caption and the focus ring.
        p.save();
        m_glyph(p, glyphRect, ink);
        p.restore();
        if (hasText)
            content.setLeft(glyphRect.right() + 4);
    }
    if (hasText) {
        p.setPen(ink);
        QFont f = font();
        f.setBold(m_accent);
        p.setFont(f);
        // TextShowMnemonic underlines the "&" access-key letter instead of drawing the "&".
        p.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
    // The focus ring only after the keyboard moved the focus, not after a click.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Dark on the accent face, accent on the others.
        p.setPen(QPen(m_accent ? Skin::accentText() : Skin::accent(), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 3, 3);
    }
}

void SkinButton::keyPressEvent(QKeyEvent* event)
{
    const bool opensArrow = (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier)
                         || (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier);
    // Without a drop-down these keys fall through to the base class like any other key.
    if (m_dropDown && opensArrow) {
        event->accept();
        Q_EMIT DropDownClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class raises clicked for a release on the button; where it
    // lands decides between the body and the arrow.
    const QPoint pos = event->position().toPoint();
    // The base class emits clicked synchronously inside its release handler, so onClicked sees
    // this flag. It is cleared afterwards in case no click was emitted, for example on a release
    // outside the button. A right-button release never counts as the arrow.
    m_releasedOnArrow = event->button() == Qt::LeftButton && m_dropDown && dropDownRect().contains(pos);
    QAbstractButton::mouseReleaseEvent(event);
    m_releasedOnArrow = false;
}

void SkinButton::enterEvent(QEnterEvent* event)
{
    // paintEvent picks the hover face from m_hover, and update schedules the repaint.
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------- FramePanel

FramePanel::FramePanel(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption)
{
}

void FramePanel::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void FramePanel::setTitleHeight(int pixels)
{
    m_titleHeight = pixels;
    update();
}

void FramePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, Skin::window().lighter(106));
    body.setColorAt(1, Skin::window().darker(112));
    p.setPen(QPen(QColor(0x12, 0x14, 0x18), 1));
    p.setBrush(body);
    p.drawRect(r);

    const QRectF strip(r.left(), r.top(), r.width(), m_titleHeight);
    QLinearGradient title(strip.topLeft(), strip.bottomLeft());
    title.setColorAt(0, Skin::titleBar().lighter(118));
    title.setColorAt(1, Skin::titleBar());
    p.setPen(Qt::NoPen);
    p.setBrush(title);
    p.drawRect(strip);
    // A thin accent line under the caption strip.
    p.setBrush(Skin::accent());
    // The 2 px line straddles the strip's bottom edge, from 1 px above it to 1 px below.
    p.drawRect(QRectF(strip.left(), strip.bottom() - 1, strip.width(), 2));

    // The mark: a downward arrow into a tray, drawn in the accent colour.
    const QRectF mark(strip.left() + 12, strip.top() + (m_titleHeight - 20) / 2.0, 20, 20);
    p.setBrush(Skin::accent());
    p.drawRoundedRect(mark, 5, 5);
    QPainterPath arrow;
    const QPointF c = mark.center();
    arrow.moveTo(c.x() - 1.8, mark.top() + 4);
    arrow.lineTo(c.x() + 1.8, mark.top() + 4);
    arrow.lineTo(c.x() + 1.8, c.y() + 1);
    arrow.lineTo(c.x() + 5, c.y() + 1);
    arrow.lineTo(c.x(), c.y() + 6);
    arrow.lineTo(c.x() - 5, c.y() + 1);
    arrow.lineTo(c.x() - 1.8, c.y() + 1);
    arrow.closeSubpath();
    p.setBrush(Skin::window());
    p.drawPath(arrow);

    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Skin::text());
    // The caption starts 10 px right of the mark and spans half the strip's width; its height
    // stops 1 px short so the text centres above the accent line.
    p.drawText(QRectF(mark.right() + 10, strip.top(), strip.width() / 2, m_titleHeight - 1),
               Qt::AlignVCenter | Qt::AlignLeft, m_caption);
}

void FramePanel::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The button that caused the press is ORed into the held buttons so it is always included. x
    // and y are widget-local pixels.
    Q_EMIT MouseDown(MouseButtonValue(event->buttons() | event->button()), ShiftValue(event->modifiers()), pos.x(),
                     pos.y());
    QWidget::mousePressEvent(event);
}

} // namespace forms
