/*
 * Implements the TrayIcon control. It stores the icon's settings, saves and loads them through a
 * property bag, and answers late-bound Invoke calls by DISPID. Every Create throws away the
 * previous cTrayIcon, makes a new one, pushes the stored settings into it and registers this
 * object for its events, which are then raised to the host's sinks. Setters update the stored
 * value and forward it to the live icon when there is one, so settings made before Create take
 * effect at Create. Calls that reach the icon copy the pointer first, because a handler may
 * replace or drop it during the call.
 */
#include "traycontrol/TrayIcon.h"

#include "traycontrol/DispatchCall.h"
#include "traycontrol/TrayIconIds.h"
#include "traycontrol/mFileVersion.h"

#include <cstring>

using namespace win32;

const CLSID CLSID_TrayIcon{0x4438397D, 0xC479, 0x4CBE, {0x92, 0xBF, 0xE8, 0x38, 0xBD, 0xED, 0x29, 0xC5}};
const IID IID__TrayIcon{0x0536C4E0, 0xEA50, 0x436C, {0x98, 0x8B, 0x68, 0xDA, 0x73, 0x97, 0x53, 0xAB}};
const IID DIID___TrayIcon{0x5D3F0839, 0x545D, 0x4795, {0xB7, 0x15, 0x73, 0x17, 0x78, 0xCF, 0x1F, 0x63}};

// Create compares its tip argument with this exact string. Any other text, even an empty one,
// replaces ToolTip.
const QString TrayIcon::NoToolTip = QStringLiteral("~nOtOoLtIp");

namespace {
// Shared by InitNew, Save and Load, so an interval of 500 is left out of the bag and read back as
// 500 when the key is missing.
constexpr LONG kDefaultInterval = 500;
}

TrayIcon::TrayIcon() : ControlObject(IID__TrayIcon, DIID___TrayIcon)
{
}

TrayIcon::~TrayIcon()
{
    // Sinks are dropped before the icon goes, and releaseTrayIcon detaches the icon's events, so
    // nothing is raised to the host during teardown.
    dropSinks();
    releaseTrayIcon();
}

// ---- Properties -----------------------------------------------------------

void TrayIcon::IconMovementTrackInterval(LONG value)
{
    // Zero and negative values are clamped: 0 and -5 are both stored as 1.
    if (value <= 0)
        value = 1;
    m_IconMovementTrackInterval = value;
    PropertyChanged();
    if (oTrayIcon)
        oTrayIcon->IconMovementTrackInterval(value);
}

void TrayIcon::TrackIconMovement(bool value)
{
    m_TrackIconMovement = value;
    PropertyChanged();
    if (oTrayIcon)
        oTrayIcon->TrackIconMovement(value);
}

void TrayIcon::TrayIconVisible(bool value)
{
    m_TrayIconVisible = value;
    PropertyChanged();
    if (oTrayIcon)
        oTrayIcon->Visible(value);
}

void TrayIcon::ToolTip(const QString& value)
{
    m_ToolTip = value;
    PropertyChanged();
    if (oTrayIcon)
        oTrayIcon->ToolTip(value);
}

void TrayIcon::IconHandle(LONG value)
{
    // Unlike the other setters, this one does not call PropertyChanged; the handle is not among
    // the values Save writes.
    m_IconHandle = value;
    if (oTrayIcon)
        oTrayIcon->IconHandle(HICON(value));
}

// ---- Methods ----------------------------------------------------------------

HWND TrayIcon::SysTrayHWnd() const
{
    // Without an icon object this yields 0 instead of failing.
    return oTrayIcon ? oTrayIcon->SysTrayHWnd() : 0;
}

QString TrayIcon::CommonControlsVersion() const
{
    return mFileVersion::GetFileVersion(QStringLiteral("COMCTL32.DLL"));
}

void TrayIcon::releaseTrayIcon()
{
    // The pointer is moved out before Remove, so Created() already reads false if Remove leads
    // back into this object.
    if (!oTrayIcon)
        return;
    // Removed now even when the engine still holds the object for a message
    // being dispatched: a new icon of the same owner may follow at once.
    com::Ptr<cTrayIcon> old = std::move(oTrayIcon);
    // Events are cut before Remove, so the old icon's teardown reports nothing to this control.
    old->setEvents(nullptr);
    old->Remove();
}

void TrayIcon::Create(HWND lOwnerHwnd, LONG hIcon, const QString& sToolTipText)
{
    // A handle of 0 or less, which Invoke passes when the argument is left out, keeps the stored
    // handle.
    if (hIcon > 0)
        m_IconHandle = hIcon;
    // An empty text counts as a given tip: Create(hwnd, 0, "") keeps the icon handle and clears
    // ToolTip.
    if (sToolTipText != NoToolTip)
        m_ToolTip = sToolTipText;

    // Only one icon object lives per control; the old one is removed before the new one is made.
    releaseTrayIcon();
    oTrayIcon = com::Ptr<cTrayIcon>::adopt(cTrayIcon::create());
    oTrayIcon->setEvents(this);
    // The stored settings go to the new object before its own Create, so the icon is added with
    // them already in place.
    oTrayIcon->Visible(m_TrayIconVisible);
    oTrayIcon->ToolTip(m_ToolTip);
    oTrayIcon->IconHandle(HICON(m_IconHandle));
    oTrayIcon->TrackIconMovement(m_TrackIconMovement);
    oTrayIcon->IconMovementTrackInterval(m_IconMovementTrackInterval);
    // Hold the object across the call: an event handler may replace it.
    const com::Ptr<cTrayIcon> icon = oTrayIcon;
    icon->Create(lOwnerHwnd, HICON(m_IconHandle), m_ToolTip);
}

void TrayIcon::Remove()
{
    releaseTrayIcon();
}

void TrayIcon::BalloonTipShow(LONG enIconType, const QString& sPrompt, const QString& sTitle, LONG TimeOut)
{
    // Without an icon object this does nothing; the same holds for BalloonTipClose and
    // GetIconMiddle below.
    if (const com::Ptr<cTrayIcon> icon = oTrayIcon)
        icon->BalloonTipShow(enIconType, sPrompt, sTitle, TimeOut);
}

void TrayIcon::BalloonTipClose()
{
    if (const com::Ptr<cTrayIcon> icon = oTrayIcon)
        icon->BalloonTipClose();
}

void TrayIcon::GetIconMiddle(LONG& lX, LONG& lY)
{
    if (const com::Ptr<cTrayIcon> icon = oTrayIcon)
        icon->GetIconMiddle(lX, lY);
}

tiRECT TrayIcon::IconRect()
{
    // tiRECT starts zeroed, so without an icon IconRect returns four zeros.
    tiRECT rect;
    if (const com::Ptr<cTrayIcon> icon = oTrayIcon)
        icon->GetIconRect(rect.Left, rect.Right, rect.Top, rect.Bottom);
    return rect;
}

// ---- Events -----------------------------------------------------------------

void TrayIcon::raiseEvent(DISPID event, std::vector<com::Variant> args)
{
    raise(event, args);
}

void TrayIcon::TrayMouseEvent(LONG MouseEvent)
{
    // Each LONG is narrowed to int, so every event argument goes out as a 32-bit integer.
    raiseEvent(TrayIconIds::Event::TrayMouseEvent, {com::Variant(int(MouseEvent))});
}

void TrayIcon::TrayKeyEvent(LONG KeyEvent)
{
    raiseEvent(TrayIconIds::Event::TrayKeyEvent, {com::Variant(int(KeyEvent))});
}

void TrayIcon::TrayIconMoved(LONG lX, LONG lY)
{
    raiseEvent(TrayIconIds::Event::TrayIconMoved, {com::Variant(int(lX)), com::Variant(int(lY))});
}

void TrayIcon::BalloonClick(LONG ClickType)
{
    raiseEvent(TrayIconIds::Event::BalloonClick, {com::Variant(int(ClickType))});
}

void TrayIcon::TaskBarRecreated()
{
    raiseEvent(TrayIconIds::Event::TaskBarRecreated, {});
}

// ---- Saved properties ---------------------------------------------------------

HRESULT TrayIcon::InitNew()
{
    // m_IconHandle is left as it is, since the icon handle is not part of the saved state.
    m_TrayIconVisible = true;
    m_IconMovementTrackInterval = kDefaultInterval;
    m_ToolTip.clear();
    m_TrackIconMovement = false;
    clearDirty();
    return S_OK;
}

HRESULT TrayIcon::Save(PropertyBag& bag)
{
    // Only values that differ from InitNew's defaults are written. With a visible icon, an empty
    // tip, an interval of 500 and no tracking, the bag stays empty.
    bag.clear();
    if (!m_TrayIconVisible)
        bag.emplace_back(QStringLiteral("TrayIconVisible"), com::Variant(false));
    if (!m_ToolTip.isEmpty())
        bag.emplace_back(QStringLiteral("ToolTip"), com::Variant(m_ToolTip));
    if (m_IconMovementTrackInterval != kDefaultInterval)
        bag.emplace_back(QStringLiteral("IconMovementTrackInterval"),
                         com::Variant(int(m_IconMovementTrackInterval)));
    if (m_TrackIconMovement)
        bag.emplace_back(QStringLiteral("TrackIconMovement"), com::Variant(true));
    clearDirty();
    return S_OK;
}

HRESULT TrayIcon::Load(const PropertyBag& bag)
{
    return DispatchCall::run(nullptr, [&] {
        // Each missing key falls back to InitNew's default, so loading an empty bag gives the same
        // state as InitNew. clearDirty runs only after all four values are read.
        m_TrayIconVisible = DispatchCall::boolOf(bagValue(bag, QStringLiteral("TrayIconVisible"), true));
        m_ToolTip = DispatchCall::stringOf(bagValue(bag, QStringLiteral("ToolTip"), QString()));
        m_IconMovementTrackInterval = DispatchCall::int32Of(
            bagValue(bag, QStringLiteral("IconMovementTrackInterval"), int(kDefaultInterval)));
        m_TrackIconMovement = DispatchCall::boolOf(bagValue(bag, QStringLiteral("TrackIconMovement"), false));
        clearDirty();
    });
}

// ---- Late-bound calls -----------------------------------------------------------

HRESULT TrayIcon::Invoke(DISPID member, WORD flags, std::vector<com::Variant>& args, com::Variant* result,
                         com::ExcepInfo* excep)
{
    namespace D = TrayIconIds::Dispid;
    const DispatchCall call(flags, args);
    // Writes only when the caller passed a result slot, so a call made without one drops its
    // value.
    auto answer = [result](const com::Variant& value) {
        if (result)
            *result = value;
    };
    return DispatchCall::run(excep, [&] {
        switch (member) {
        case D::IconMovementTrackInterval:
            // A put carries the new value in putValue; a get takes no arguments.
            if (call.isPut())
                IconMovementTrackInterval(DispatchCall::int32Of(call.putValue()));
            else
                call.expect(0, 0), answer(int(IconMovementTrackInterval()));
            break;
        case D::TrackIconMovement:
            if (call.isPut())
                TrackIconMovement(DispatchCall::boolOf(call.putValue()));
            else
                call.expect(0, 0), answer(TrackIconMovement());
            break;
        case D::Created:
            // Created is read-only, so a put is refused as an unknown member.
            if (call.isPut())
                throw DispatchCall::Refused{DISP_E_MEMBERNOTFOUND};
            call.expect(0, 0);
            answer(Created());
            break;
        case D::TrayIconVisible:
            if (call.isPut())
                TrayIconVisible(DispatchCall::boolOf(call.putValue()));
            else
                call.expect(0, 0), answer(TrayIconVisible());
            break;
        case D::ToolTip:
            if (call.isPut())
                ToolTip(DispatchCall::stringOf(call.putValue()));
            else
                call.expect(0, 0), answer(ToolTip());
            break;
        case D::IconHandle:
            if (call.isPut())
                IconHandle(DispatchCall::int32Of(call.putValue()));
            else
                call.expect(0, 0), answer(int(IconHandle()));
            break;
        case D::SysTrayHWnd:
            call.expect(0, 0);
            answer(int(SysTrayHWnd()));
            break;
        case D::CommonControlsVersion:
            call.expect(0, 0);
            answer(CommonControlsVersion());
            break;
        case D::Create:
            call.expect(1, 3);
            // A left-out hIcon becomes 0, which fails Create's hIcon > 0 test and keeps
            // IconHandle. A left-out tip becomes NoToolTip, which keeps ToolTip.
            Create(call.toInt32(0, 0), call.toInt32(1, 0), call.toString(2, NoToolTip));
            break;
        case D::Remove:
            call.expect(0, 0);
            Remove();
            break;
        case D::BalloonTipShow:
            call.expect(0, 4);
            // Left-out arguments become icon type 0, empty texts and a time-out of 0.
            BalloonTipShow(call.toInt32(0, 0), call.toString(1, QString()), call.toString(2, QString()),
                           call.toInt32(3, 0));
            break;
        case D::BalloonTipClose:
            call.expect(0, 0);
            BalloonTipClose();
            break;
        case D::GetIconMiddle: {
            call.expect(2, 2);
            LONG x = call.toInt32(0, 0);
            LONG y = call.toInt32(1, 0);
            GetIconMiddle(x, y);
            // The results are written back into the caller's by-reference arguments. Without an
            // icon, they return the values passed in.
            call.setArg(0, int(x));
            call.setArg(1, int(y));
            break;
        }
        case D::IconRect: {
            call.expect(0, 0);
            const tiRECT rect = IconRect();
            // The struct's bytes are returned raw, 16 bytes in tiRECT's field order.
            QByteArray bytes(sizeof rect, '\0');
            std::memcpy(bytes.data(), &rect, sizeof rect);
            answer(bytes);
            break;
        }
        default:
            // Any DISPID not listed above is refused.
            throw DispatchCall::Refused{DISP_E_MEMBERNOTFOUND};
        }
    });
}
