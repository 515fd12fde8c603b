#pragma once

#include "traycontrol/ControlObject.h"
#include "traycontrol/cToolTipOnDemand.h"

extern const win32::CLSID CLSID_ToolTipOnDemand;
extern const win32::IID IID__ToolTipOnDemand;
extern const win32::IID DIID___ToolTipOnDemand;

// The public control that shows a tooltip on demand: keeps the settings, makes
// a fresh cToolTipOnDemand for each Show and raises its events to the host's
// sinks. Driven by DISPID (traycontrol/ToolTipOnDemandIds.h).
class ToolTipOnDemand final : public ControlObject, private cToolTipOnDemandEvents
{
public:
    win32::HRESULT Invoke(win32::DISPID member, win32::WORD flags, std::vector<com::Variant>& args,
                          com::Variant* result, com::ExcepInfo* excep) override;
    win32::HRESULT InitNew() override;
    win32::HRESULT Save(PropertyBag& bag) override;
    win32::HRESULT Load(const PropertyBag& bag) override;

    // Raises the system's error when the tip window cannot be made.
    void Show(win32::LONG enIconType, const QString& sPrompt, const QString& sTitle, win32::LONG lTimeout);
    void Destroy();

    // The default text arguments of Show: keep the stored text.
    static const QString EmptyString;

private:
    friend class com::ClassFactory<ToolTipOnDemand>;
    ToolTipOnDemand();
    ~ToolTipOnDemand() override;

    void releaseBalloon();
    void MouseEvents(win32::LONG& MouseEvent) override;
    void BalloonDestroyed() override;
    void BalloonShowed() override;

    win32::LONG m_x = 0;
    win32::LONG m_y = 0;
    win32::LONG m_Style = 1;
    win32::LONG m_IconType = 0;
    win32::LONG m_ParentHwnd = 0;
    win32::LONG m_ForeColor = 0;
    win32::LONG m_BackColor = win32::LONG(0x80000018);
    QString m_Title;
    QString m_Prompt;
    bool m_Centered = false;
    win32::LONG m_TimeOut = 0;
    com::Ptr<cToolTipOnDemand> oTrayBalloon;
};
