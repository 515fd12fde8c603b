#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

// The intrinsic and skinned controls the forms are built from. Each raises the
// forms runtime's events as signals (Click, Change, GotFocus, MouseDown, ...),
// synchronously, from the user's input and, where the runtime does, from code
// that changes the control's value.
namespace forms {

// The skin's colours, shared by every skinned control.
struct Skin
{
    static QColor window();      // the frame's body
    static QColor titleBar();    // the frame's caption strip
    static QColor accent();      // highlights, default buttons
    static QColor text();        // captions on the frame
    static QColor mutedText();   // secondary labels
    static QColor buttonFace();  // a button at rest
    static QColor buttonHover(); // under the mouse
    static QColor border();
    static QColor field();       // text boxes, check boxes and option marks
    static QColor accentText();  // text on the accent colour
    // The palette of a skinned form and its controls.
    static QPalette palette();
    // The forms' font: the classic 8 pt dialog size, in a face with the
    // metrics of the dialog font the forms' sizes were laid out for. The
    // narrow face fits the grid's tight columns.
    static QFont font(qreal pointSize = 8.25, bool bold = false);
    static QFont narrowFont(qreal pointSize = 8.25);
};

// A label; a click raises Click.
class Label : public QLabel
{
    Q_OBJECT
public:
    explicit Label(const QString& caption = QString(), QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }

Q_SIGNALS:
    void Click();

protected:
    // A press on a label is the label's own, never its container's (no drag from it).
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A text box. Change runs whenever its text changes, by typing or by code;
// GotFocus and LostFocus when the focus comes and goes.
class TextBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

    // The text with CR LF line ends, as the box was given it or as typed.
    QString Text() const { return m_text; }
    void setText(const QString& text);
    // Multi-line boxes wrap and scroll vertically; a single-line box keeps one line.
    void setMultiLine(bool multiLine);
    // Gives the box a window of the class; WM_SETTEXT sent to it (also from
    // another process) sets the text exactly as sent. Returns the handle.
    qint32 BindWindow(const char* className);

Q_SIGNALS:
    void Change();
    void GotFocus();
    void LostFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A multi-line box passes Tab on to the next control, as a form's text
    // box does; Ctrl+Tab types a tab character.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onEdited();

    QString m_text;
    bool m_setting = false;
};

// A check box whose value is 0 or 1. Click runs on every change of the value,
// by the user or by setValue.
class CheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent = nullptr);

    int Value() const { return isChecked() ? 1 : 0; }
    // Anything but 0 and 1 is refused (false), as the runtime refuses an invalid property value.
    bool setValue(int value);

Q_SIGNALS:
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The skinned command button: a caption and/or a drawn glyph, a tooltip, and
// optionally a drop-down arrow at its right edge whose click raises
// DropDownClick instead of Click. Space, an "&" access key and click() press
// it as a mouse click on its body does; Alt+Down or F4 opens its drop-down as
// a click on the arrow does. Its tooltip is its accessible name unless it is
// given one of its own.
class SkinButton : public QAbstractButton
{
    Q_OBJECT
public:
    using GlyphPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

    explicit SkinButton(QWidget* parent = nullptr);

    void setCaption(const QString& caption) { setText(caption); }
    void setGlyph(GlyphPainter glyph);
    void setDropDown(bool on);
    bool hasDropDown() const { return m_dropDown; }
    // Accent-coloured (the main action) or flat (a window button in the caption strip).
    void setAccent(bool on);
    void setFlat(bool on);
    // The arrow's part of the button, in the button's coordinates.
    QRect dropDownRect() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void Click();
    void DropDownClick();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void onClicked();

    GlyphPainter m_glyph;
    bool m_releasedOnArrow = false;
    QString m_nameFromTip;
    bool m_dropDown = false;
    bool m_accent = false;
    bool m_flat = false;
    bool m_hover = false;
};

// The skinned frame panel that draws a window's body and caption strip. A
// press anywhere on it raises MouseDown (button, shift, x, y in pixels).
class FramePanel : public QWidget
{
    Q_OBJECT
public:
    explicit FramePanel(const QString& caption = QString(), QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    // Height of the caption strip at the top, in pixels.
    void setTitleHeight(int pixels);
    int titleHeight() const { return m_titleHeight; }

Q_SIGNALS:
    void MouseDown(int button, int shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_caption;
    int m_titleHeight = 36;
};

// The forms runtime's mouse-button and shift values for a Qt event.
int MouseButtonValue(Qt::MouseButtons buttons);
int ShiftValue(Qt::KeyboardModifiers modifiers);

} // namespace forms
