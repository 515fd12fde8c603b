#include "mainwindow/AppSkin.h"

#include "platform/forms/Controls.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

namespace AppSkin {

void Apply(QApplication& app)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    // The forms' sizes were laid out for the classic 8 pt dialog font; the
    // desktop's own dialogs take it too, as they do on the system the forms
    // come from.
    app.setFont(forms::Skin::font());
    app.setStyleSheet(QStringLiteral(
        "QToolTip { color: #e8eaed; background-color: #2c313a; border: 1px solid #e8913a; padding: 4px; }"));
}

void ApplyTo(QWidget& form)
{
    // Palette and font stop at child windows; the rules name the skin's own
    // controls only, so a message box the form owns matches none of them.
    // Under a style sheet only a control's own palette holds, so the labels'
    // colour is a rule.
    form.setPalette(forms::Skin::palette());
    form.setAutoFillBackground(true);
    form.setFont(forms::Skin::font());
    form.setStyleSheet(QStringLiteral(
        "forms--Label { color: #e8eaed; }"
        "forms--Label#lblOptions { color: #e8913a; }"
        "QLabel#txtDownloadDir { background: #1a1d22; border: 1px solid #4a525e; border-radius: 3px;"
        " padding: 0 6px; color: #e8eaed; }"
        "QPlainTextEdit#txtLinks { border: 1px solid #4a525e; border-radius: 3px; padding: 2px; }"
        "QPlainTextEdit#txtLinks:focus { border: 1px solid #e8913a; }"
        "QTreeView#DownloadGrid { border: 1px solid #4a525e; }"
        "QTreeView#DownloadGrid:focus { border: 1px solid #e8913a; }"
        "QRadioButton#optNewBrowserTab { color: #e8eaed; spacing: 6px; padding: 1px 3px;"
        " border: 1px solid transparent; border-radius: 3px; }"
        "QRadioButton#optNewBrowserTab:focus { border: 1px solid #e8913a; }"
        "QRadioButton#optNewBrowserTab::indicator { width: 10px; height: 10px; border-radius: 7px;"
        " border: 2px solid #9aa3ad; background: #1a1d22; }"
        "QRadioButton#optNewBrowserTab::indicator:checked { border: 2px solid #e8913a;"
        " background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
        " stop:0 #e8913a, stop:0.55 #e8913a, stop:0.7 #1a1d22, stop:1 #1a1d22); }"));
}

void ApplyToMenus(QWidget& menuHolder)
{
    menuHolder.setStyleSheet(QStringLiteral(
        "QMenu { background: #2c313a; color: #e8eaed; border: 1px solid #4a525e; }"
        "QMenu::item:selected { background: #e8913a; color: #1d2025; }"
        "QMenu::item:disabled { color: #9aa3ad; }"));
}

} // namespace AppSkin
