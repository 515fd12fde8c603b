#pragma once

class QApplication;

// The program's dark look for everything Qt draws itself (dialogs, menus,
// tooltips, scroll bars), matching the skinned controls' colours.
namespace AppSkin {

void Apply(QApplication& app);

} // namespace AppSkin
