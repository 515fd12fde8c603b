#pragma once

#include "platform/forms/Controls.h"

#include <QIcon>
#include <QImage>

// The pictures of the main window's buttons, drawn with QPainter in the
// button's ink colour so that they follow the skin and every state.
namespace ButtonGlyph {

enum class Kind {
    Add,
    Remove,
    ClearAll,
    ClearComplete,
    ClearError,
    Redownload,
    Up,
    Down,
    ExpandCollapse,
    Help,
    About,
    Options,
    Update,
    Minimize,
    Tray,
    Close,
    Start,
    Stop,
    Folder,
};

forms::SkinButton::GlyphPainter painter(Kind kind);

// The program's icon (window and notification area).
QIcon AppIcon();
// That icon drawn at one size; also what the install puts in the desktop's icon theme.
QImage AppIconImage(int side);

} // namespace ButtonGlyph
