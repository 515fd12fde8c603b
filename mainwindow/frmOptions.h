#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

#include <QString>

#include <array>

class QRadioButton;

// The options dialog: start with the session, browser integration, start
// after links were added, and what a link caught in the browser does. Apply
// writes the settings, changes the running program's two flags at once and
// has the helper program bring the browser integration up to date.
class frmOptions : public forms::Form
{
    Q_OBJECT
public:
    explicit frmOptions(QWidget* parent = nullptr);

    // The Run key's value that makes the program start with the session.
    static QString RunKey();
    static QString RunValueName();
    // The Run value: the program's path and " /minimize".
    static QString RunAtStartupCommand();
    // The helper program in the program's folder.
    static QString HelperPath();

    forms::CheckBox* chkStart = nullptr;
    forms::Label* lblStart = nullptr;
    forms::CheckBox* chkIntIE = nullptr;
    forms::Label* lblIntIE = nullptr;
    forms::CheckBox* chkIntFireFox = nullptr;
    forms::Label* lblIntFireFox = nullptr;
    forms::CheckBox* chkIntFlock = nullptr;
    forms::Label* lblIntFlock = nullptr;
    forms::CheckBox* chkStartDownload = nullptr;
    forms::Label* lblStartDownload = nullptr;
    std::array<QRadioButton*, 2> optNewBrowserTab{};
    forms::SkinButton* cmdApply = nullptr;
    forms::SkinButton* cmdClose = nullptr;

    void cmdApply_Click();
    void cmdClose_Click();
    void lblStart_Click();
    void lblIntIE_Click();
    void lblIntFireFox_Click();
    void lblIntFlock_Click();
    void lblStartDownload_Click();

protected:
    void Form_Load() override;

private:
    void buildControls();
};
