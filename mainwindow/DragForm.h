#pragma once

#include <QtGlobal>

namespace modMain {

// Lets the window follow the mouse as if its title bar were dragged, until the
// button is released.
void DragForm(qint32 hWnd);

} // namespace modMain
