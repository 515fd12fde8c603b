#pragma once

#include "platform/win/WinUser.h"

class QWidget;

// A window bound to a Qt widget: the widget's input becomes messages that run
// through the window's procedure chain, and the window's default procedure acts
// on the widget.
namespace win {

// Makes a window of class className for the widget (or answers the one it
// already has). The window goes away (WM_DESTROY, WM_NCDESTROY) when the widget
// is destroyed; DestroyWindow unbinds the widget without deleting it.
//
// Input, delivered to the window of the widget or of its nearest bound
// ancestor (client coordinates of that window; wheel with screen coordinates):
//   mouse buttons and moves   WM_LBUTTONDOWN ... WM_MBUTTONDBLCLK, WM_MOUSEMOVE
//   wheel                     WM_MOUSEWHEEL, wParam = delta << 16 | MK_ keys
//   closing (the user's or close())  WM_CLOSE
// The widget acts on the event only when the message reaches the class's
// default procedure (DefWindowProcA); a replaced procedure that does not pass
// it on swallows it (a swallowed WM_CLOSE keeps the widget open).
//
// Messages sent by code, acted on by the default procedure:
//   WM_SETTEXT   sets the text of a QLineEdit, QTextEdit, QPlainTextEdit,
//                QLabel or button (their change signals fire), else the
//                window title; answers TRUE
//   WM_GETTEXT / WM_GETTEXTLENGTH   the widget's current text
//   WM_CLOSE     closes the widget's window as the user would
//   WM_NCLBUTTONDOWN with HTCAPTION   starts moving the widget's window with
//                the mouse until the left button is released
// Other messages get DefWindowProcA's usual answers.
win32::HWND BindWidget(QWidget* widget, const char* className);

// Removes the binding (WM_DESTROY, WM_NCDESTROY); nothing for an unbound widget.
void UnbindWidget(QWidget* widget);

// The window of a bound widget, 0 when none.
win32::HWND widgetWindow(const QWidget* widget);
// The widget bound to a window of this process, nullptr when none.
QWidget* windowWidget(win32::HWND hwnd);

} // namespace win
