#pragma once

class QApplication;
class QWidget;

// The program's dark skin. It is put on the forms it was made for (the main
// window, the options and About dialogs, the menus) and reaches nothing else:
// Qt's own balloons, message boxes and pickers and the captcha dialog keep
// their own look.
namespace AppSkin {

// Program-wide: the style, and the look of the skinned controls' tooltips.
void Apply(QApplication& app);
// The skin's palette, font and rules on one skinned form and its controls;
// windows it owns (message boxes, pickers) do not take them.
void ApplyTo(QWidget& form);
// The skin of the pop-up menus held by a menu form.
void ApplyToMenus(QWidget& menuHolder);

} // namespace AppSkin
