/*
 * Implements a host-facing control that keeps a balloon tip's settings as its own properties and
 * creates a cToolTipOnDemand to show them. Show builds a fresh tip from the stored fields.
 * Property puts through Invoke store the value, mark the control changed and pass the value to any
 * live tip. The tip's callbacks come back through MouseEvents, BalloonDestroyed and BalloonShowed
 * and are raised as events. Save and Load persist the same eleven properties with the defaults
 * InitNew sets.
 */
#include "traycontrol/ToolTipOnDemand.h"

#include "traycontrol/DispatchCall.h"
#include "traycontrol/ToolTipOnDemandIds.h"

using namespace win32;

const CLSID CLSID_ToolTipOnDemand{0x1DFE34C4, 0x6EE1, 0x4AC4, {0xAA, 0xF7, 0x6B, 0xA3, 0x48, 0x62, 0x06, 0xBC}};
const IID IID__ToolTipOnDemand{0xC88F3BEC, 0x2236, 0x4893, {0x98, 0x6E, 0xE2, 0x3E, 0x53, 0xFA, 0x80, 0x7A}};
const IID DIID___ToolTipOnDemand{0x80F1FEAA, 0xDFF7, 0x41D3, {0xBC, 0xCD, 0x76, 0x2B, 0x09, 0xBC, 0x0A, 0x1E}};

// A sentinel that Show compares against: a text argument equal to it keeps the stored text, and
// Invoke passes it for an omitted Show argument.
const QString ToolTipOnDemand::EmptyString = QStringLiteral("~eMpTyStRiNg");

namespace {
// The BackColor default shared by InitNew, Save and Load, so a saved bag omits it and a load
// without it restores it.
constexpr LONG kDefaultBack = LONG(0x80000018);
}

ToolTipOnDemand::ToolTipOnDemand() : ControlObject(IID__ToolTipOnDemand, DIID___ToolTipOnDemand)
{
}

ToolTipOnDemand::~ToolTipOnDemand()
{
    // The host has let go: no sink hears the tip go.
    dropSinks();
    Destroy();
}

void ToolTipOnDemand::releaseBalloon()
{
    if (!oTrayBalloon)
        return;
    // Moves the pointer out first, so oTrayBalloon is already null while the old tip is destroyed.
    // Its events are cut off before Destroy, so replacing a tip raises nothing about the old one.
    com::Ptr<cToolTipOnDemand> old = std::move(oTrayBalloon);
    old->setEvents(nullptr);
    old->Destroy();
}

void ToolTipOnDemand::Show(LONG enIconType, const QString& sPrompt, const QString& sTitle, LONG lTimeout)
{
    // Negative numbers and EmptyString mean keep the stored value, so Show(-1, "Hi", EmptyString,
    // -1) changes only the prompt; any values given stay stored for later Shows.
    if (enIconType >= 0)
        m_IconType = enIconType;
    if (sPrompt != EmptyString)
        m_Prompt = sPrompt;
    if (sTitle != EmptyString)
        m_Title = sTitle;
    if (lTimeout >= 0)
        m_TimeOut = lTimeout;

    releaseBalloon();
    oTrayBalloon = com::Ptr<cToolTipOnDemand>::adopt(cToolTipOnDemand::create());
    oTrayBalloon->setEvents(this);
    // A local reference keeps the new tip alive through these calls even if a handler reached
    // through its events replaces oTrayBalloon.
    const com::Ptr<cToolTipOnDemand> tip = oTrayBalloon;
    tip->x(m_x);
    tip->y(m_y);
    tip->Style(m_Style);
    tip->ParentHwnd(m_ParentHwnd);
    tip->ForeColor(m_ForeColor);
    tip->BackColor(m_BackColor);
    tip->Centered(m_Centered);
    tip->Show(m_IconType, m_Prompt, m_Title, m_TimeOut);
}

void ToolTipOnDemand::Destroy()
{
    if (!oTrayBalloon)
        return;
    // Unlike releaseBalloon, the tip keeps this control as its event target while it is destroyed
    // and is cut off only afterwards.
    const com::Ptr<cToolTipOnDemand> tip = std::move(oTrayBalloon);
    tip->Destroy();
    tip->setEvents(nullptr);
}

void ToolTipOnDemand::MouseEvents(LONG& MouseEvent)
{
    std::vector<com::Variant> args{com::Variant(int(MouseEvent))};
    raise(ToolTipOnDemandIds::Event::MouseEvents, args);
    // Handlers may change the argument; its value after raise is handed back through the
    // reference.
    MouseEvent = args.empty() ? MouseEvent : args[0].toInt32();
}

void ToolTipOnDemand::BalloonDestroyed()
{
    std::vector<com::Variant> args;
    raise(ToolTipOnDemandIds::Event::BalloonDestroyed, args);
}

void ToolTipOnDemand::BalloonShowed()
{
    std::vector<com::Variant> args;
    raise(ToolTipOnDemandIds::Event::BalloonShowed, args);
}

HRESULT ToolTipOnDemand::InitNew()
{
    m_x = m_y = 0;
    m_Style = 1;
    m_IconType = 0;
    m_ParentHwnd = 0;
    m_ForeColor = 0;
    m_BackColor = kDefaultBack;
    m_Title.clear();
    m_Prompt.clear();
    m_Centered = false;
    m_TimeOut = 0;
    clearDirty();
    return S_OK;
}

HRESULT ToolTipOnDemand::Save(PropertyBag& bag)
{
    // The bag is rebuilt from scratch; only values that differ from their defaults are written, in
    // this fixed order.
    bag.clear();
    auto keep = [&bag](const char* name, const com::Variant& value, const com::Variant& def) {
        if (value != def)
            bag.emplace_back(QString::fromLatin1(name), value);
    };
    keep("Style", int(m_Style), 1);
    keep("IconType", int(m_IconType), 0);
    keep("x", int(m_x), 0);
    keep("y", int(m_y), 0);
    keep("ParentHwnd", int(m_ParentHwnd), 0);
    keep("ForeColor", int(m_ForeColor), 0);
    keep("BackColor", int(m_BackColor), int(kDefaultBack));
    keep("Title", m_Title, QString());
    keep("Prompt", m_Prompt, QString());
    keep("Centered", m_Centered, false);
    keep("TimeOut", int(m_TimeOut), 0);
    clearDirty();
    return S_OK;
}

HRESULT ToolTipOnDemand::Load(const PropertyBag& bag)
{
    // Missing names take the defaults that Save leaves out. A value that will not convert makes
    // run return DISP_E_TYPEMISMATCH; the fields before it are already replaced and the dirty
    // state is left as it was.
    return DispatchCall::run(nullptr, [&] {
        auto int32 = [&bag](const char* name, int def) {
            return DispatchCall::int32Of(bagValue(bag, QString::fromLatin1(name), def));
        };
        auto text = [&bag](const char* name) {
            return DispatchCall::stringOf(bagValue(bag, QString::fromLatin1(name), QString()));
        };
        m_Style = int32("Style", 1);
        m_IconType = int32("IconType", 0);
        m_x = int32("x", 0);
        m_y = int32("y", 0);
        m_ParentHwnd = int32("ParentHwnd", 0);
        m_ForeColor = int32("ForeColor", 0);
        m_BackColor = int32("BackColor", int(kDefaultBack));
        m_Title = text("Title");
        m_Prompt = text("Prompt");
        m_Centered = DispatchCall::boolOf(bagValue(bag, QStringLiteral("Centered"), false));
        m_TimeOut = int32("TimeOut", 0);
        clearDirty();
    });
}

HRESULT ToolTipOnDemand::Invoke(DISPID member, WORD flags, std::vector<com::Variant>& args,
                                com::Variant* result, com::ExcepInfo* excep)
{
    namespace D = ToolTipOnDemandIds::Dispid;
    const DispatchCall call(flags, args);
    // The caller may pass no result slot.
    auto answer = [result](const com::Variant& value) {
        if (result)
            *result = value;
    };
    // A property: store, mark changed, then hand to the shown tip.
    auto intProperty = [&](LONG& field, void (cToolTipOnDemand::*pass)(LONG)) {
        // Any call other than a put reads the property and takes no arguments; a put takes exactly
        // its one value.
        if (!call.isPut()) {
            call.expect(0, 0);
            answer(int(field));
            return;
        }
        field = DispatchCall::int32Of(call.putValue());
        // The tip is reached through a local reference that keeps it alive during the setter call.
        PropertyChanged();
        if (pass && oTrayBalloon) {
            const com::Ptr<cToolTipOnDemand> tip = oTrayBalloon;
            (tip.get()->*pass)(field);
        }
    };
    auto textProperty = [&](QString& field, void (cToolTipOnDemand::*pass)(const QString&)) {
        if (!call.isPut()) {
            call.expect(0, 0);
            answer(field);
            return;
        }
        field = DispatchCall::stringOf(call.putValue());
        PropertyChanged();
        if (oTrayBalloon) {
            const com::Ptr<cToolTipOnDemand> tip = oTrayBalloon;
            (tip.get()->*pass)(field);
        }
    };
    return DispatchCall::run(excep, [&] {
        switch (member) {
        case D::Style:
            intProperty(m_Style, &cToolTipOnDemand::Style);
            break;
        case D::IconType:
            intProperty(m_IconType, &cToolTipOnDemand::IconType);
            break;
        case D::x:
            intProperty(m_x, &cToolTipOnDemand::x);
            break;
        case D::y:
            intProperty(m_y, &cToolTipOnDemand::y);
            break;
        case D::ParentHwnd:
            intProperty(m_ParentHwnd, &cToolTipOnDemand::ParentHwnd);
            break;
        case D::ForeColor:
            intProperty(m_ForeColor, &cToolTipOnDemand::ForeColor);
            break;
        case D::BackColor:
            intProperty(m_BackColor, &cToolTipOnDemand::BackColor);
            break;
        case D::TimeOut:
            // TimeOut has no tip setter, so a new value takes effect at the next Show.
            intProperty(m_TimeOut, nullptr);
            break;
        case D::Title:
            textProperty(m_Title, &cToolTipOnDemand::Title);
            break;
        case D::Prompt:
            textProperty(m_Prompt, &cToolTipOnDemand::Prompt);
            break;
        case D::Centered:
            if (!call.isPut()) {
                call.expect(0, 0);
                answer(m_Centered);
                break;
            }
            m_Centered = DispatchCall::boolOf(call.putValue());
            PropertyChanged();
            if (oTrayBalloon)
                oTrayBalloon->Centered(m_Centered);
            break;
        case D::Show: {
            // Takes up to four optional arguments; an omitted one arrives as -1 or EmptyString, so
            // Show keeps the stored value.
            call.expect(0, 4);
            Show(call.toInt32(0, -1), call.toString(1, EmptyString), call.toString(2, EmptyString),
                 call.toInt32(3, -1));
            break;
        }
        case D::Destroy:
            call.expect(0, 0);
            Destroy();
            break;
        default:
            // Any other member id is answered with DISP_E_MEMBERNOTFOUND.
            throw DispatchCall::Refused{DISP_E_MEMBERNOTFOUND};
        }
    });
}
