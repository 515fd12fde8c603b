#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

#include <QString>

// The About dialog: the program's name, its version and the maker's home page.
class frmAbout : public forms::Form
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // The maker's home page behind lblOptions.
    static QString HomePage();

    forms::FramePanel* fraAbout = nullptr;
    forms::Label* Label1 = nullptr;
    forms::Label* Label2 = nullptr;
    forms::Label* Label4 = nullptr;
    forms::Label* Label3 = nullptr;
    forms::Label* lblVer = nullptr;
    forms::Label* lblOptions = nullptr;
    forms::SkinButton* cmdClose = nullptr;

    void lblOptions_Click();
    void cmdClose_Click();

protected:
    void Form_Load() override;
};
