#include "mainwindow/AppSkin.h"

#include "platform/forms/Controls.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace AppSkin {

void Apply(QApplication& app)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);

    QPalette p;
    const QColor window = forms::Skin::window();
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, forms::Skin::text());
    p.setColor(QPalette::Base, QColor(0x1a, 0x1d, 0x22));
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2e, 0x35));
    p.setColor(QPalette::Text, forms::Skin::text());
    p.setColor(QPalette::Button, forms::Skin::buttonFace());
    p.setColor(QPalette::ButtonText, forms::Skin::text());
    p.setColor(QPalette::Highlight, forms::Skin::accent());
    p.setColor(QPalette::HighlightedText, QColor(0x1d, 0x20, 0x25));
    p.setColor(QPalette::ToolTipBase, QColor(0x2c, 0x31, 0x3a));
    p.setColor(QPalette::ToolTipText, forms::Skin::text());
    p.setColor(QPalette::PlaceholderText, forms::Skin::mutedText());
    p.setColor(QPalette::Link, forms::Skin::accent());
    p.setColor(QPalette::Disabled, QPalette::Text, forms::Skin::mutedText());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, forms::Skin::mutedText());
    app.setPalette(p);

    app.setStyleSheet(QStringLiteral(
        "QToolTip { color: #e8eaed; background-color: #2c313a; border: 1px solid #e8913a; padding: 4px; }"
        "QLabel { color: #c9ced4; }"
        "QLabel#txtDownloadDir { background: #1a1d22; border: 1px solid #4a525e; border-radius: 3px;"
        " padding: 0 6px; color: #e8eaed; }"
        "QPlainTextEdit#txtLinks { border: 1px solid #4a525e; border-radius: 3px; padding: 2px; }"
        "QPlainTextEdit#txtLinks:focus { border: 1px solid #e8913a; }"
        "QMenu { background: #2c313a; color: #e8eaed; border: 1px solid #4a525e; }"
        "QMenu::item:selected { background: #e8913a; color: #1d2025; }"
        "QMenu::item:disabled { color: #7a828c; }"));
}

} // namespace AppSkin
