/*
 * Puts the main window's icon into the notification area. It prefers a COM tray control, found by
 * ProgID and driven through IDispatch by DISPID, and falls back to QSystemTrayIcon when the
 * control cannot be registered, created or started. Create picks the backend once. setIconHandle
 * and setToolTip keep m_icon and m_toolTip, so a backend built later starts with them, and they
 * also forward to the live backend. Both backends report clicks as TrayMouseEvent with the same
 * message numbers. Remove tears down either backend and clears m_created, and the destructor calls
 * it.
 */
#include "mainwindow/SystemTray.h"

#include "common/CRegister.h"
#include "downloadlist/modMain.h"
#include "platform/com/ComBase.h"
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/EventSink.h"
#include "platform/com/ExcepInfo.h"
#include "platform/com/Variant.h"
#include "platform/shell/NotifyIcon.h"
#include "traycontrol/TrayIconIds.h"

#include <QFileInfo>
#include <QSystemTrayIcon>

#include <dlfcn.h>

#include <vector>

namespace {

// The library built with this program lies beside it.
QString besideTheProgram()
{
    // Nothing here checks that the file exists; createControl tests it with QFileInfo::isFile
    // before registering it.
    return modMain::ProgramFolder() + QStringLiteral("/Glimtray.so");
}

// The library the control's class is registered with (a full path without
// links); empty when it is not registered.
QString registeredLibrary()
{
    win32::CLSID clsid;
    if (win32::CLSIDFromProgID(TrayIconIds::ProgId, &clsid) != win32::S_OK)
        return {};
    // A GUID in its braced text form takes 38 characters, plus the terminator, which makes 39.
    char text[39];
    win32::StringFromGUID2(clsid, text, sizeof text);
    // The key's default value is read. createControl compares it with the canonical path of the
    // library beside the program.
    return CRegister().REGGetSetting(win32::HKEY_CLASSES_ROOT,
                                     QStringLiteral("CLSID\\%1\\InprocServer32").arg(QLatin1String(text)), QString(),
                                     QString());
}

// Registers the library's classes, as its installer would; true on success.
bool registerLibrary(const QString& path)
{
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved imports fails here
    // and not in the middle of a call.
    void* library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    // A missing DllRegisterServer export counts as failure, as does any result other than S_OK.
    auto reg = reinterpret_cast<com::DllRegisterServerFn>(::dlsym(library, "DllRegisterServer"));
    const bool ok = reg && reg() == win32::S_OK;
    ::dlclose(library);
    return ok;
}

} // namespace

// The live control: the dispatch object, the event sink with its connection cookie, the events
// interface ID, and the icon handle the control was given. It owns that icon and the advise
// connection and releases both in its destructor.
struct SystemTray::Control
{
    com::Ptr<win32::IDispatch> object;
    com::Ptr<com::EventSink> sink;
    win32::IID eventsIid{};
    win32::DWORD cookie = 0;
    win32::HICON icon = 0;

    // A zero cookie or a zero icon means that step never happened, so there is nothing to release.
    ~Control()
    {
        if (cookie)
            com::unadvise(object.get(), eventsIid, cookie);
        if (icon)
            win32::DestroyIcon(icon);
    }

    // Each call passes a result variant and exception info that nobody reads; only the HRESULT
    // comes back.
    win32::HRESULT invoke(win32::DISPID id, win32::WORD flags, std::vector<com::Variant> args)
    {
        com::Variant result;
        com::ExcepInfo excep;
        return object->Invoke(id, flags, args, &result, &excep);
    }
    // Property puts discard the HRESULT.
    void put(win32::DISPID id, const com::Variant& value) { invoke(id, win32::DISPATCH_PROPERTYPUT, {value}); }
    win32::HRESULT call(win32::DISPID id, std::vector<com::Variant> args = {})
    {
        return invoke(id, win32::DISPATCH_METHOD, std::move(args));
    }
};

SystemTray::SystemTray(QObject* parent) : QObject(parent)
{
}

SystemTray::~SystemTray()
{
    Remove();
}

bool SystemTray::UsesControl() const
{
    return bool(m_control);
}

bool SystemTray::ShownInTray() const
{
    // With the control, this asks the shell whether notification icons are shown. The fallback
    // also needs a system tray to be present, and with neither backend the answer is false.
    if (m_control)
        return shell::NotifyIconsShown();
    return m_fallback && m_fallback->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTray::setIconHandle(const QIcon& icon)
{
    m_icon = icon;
    if (m_control) {
        // The control gets the new handle before the old one is destroyed, so it never holds a
        // dead handle.
        const win32::HICON old = m_control->icon;
        m_control->icon = win32::CreateIconFromImage(icon.pixmap(32, 32).toImage());
        m_control->put(TrayIconIds::Dispid::IconHandle, com::Variant(int(m_control->icon)));
        if (old)
            win32::DestroyIcon(old);
    }
    if (m_fallback)
        m_fallback->setIcon(icon);
}

void SystemTray::setToolTip(const QString& tip)
{
    m_toolTip = tip;
    if (m_control)
        m_control->put(TrayIconIds::Dispid::ToolTip, com::Variant(tip));
    if (m_fallback)
        m_fallback->setToolTip(tip);
}

bool SystemTray::Create(qint32 ownerWindow)
{
    // m_created is set even when both backends fail, for example when no tray exists, so a second
    // Create returns false until Remove.
    if (m_created)
        return false;
    m_created = true;
    if (!createControl(ownerWindow))
        createFallback();
    return true;
}

bool SystemTray::createControl(qint32 ownerWindow)
{
    // The classes are registered once per user, and every copy of the program
    // (a build, an install) has its own library beside it: one registered from
    // elsewhere may be another version, or gone.
    const QFileInfo library(besideTheProgram());
    // The library is re-registered only when the file exists and the registered path differs from
    // its canonical path. Its result is ignored, because the ProgID lookup below decides.
    if (library.isFile() && registeredLibrary() != library.canonicalFilePath())
        registerLibrary(library.filePath());
    win32::CLSID clsid;
    if (win32::CLSIDFromProgID(TrayIconIds::ProgId, &clsid) != win32::S_OK)
        return false;
    // The control has a local owner, so every early return below destroys it and leaves m_control
    // empty; Create then falls back.
    auto control = std::make_unique<Control>();
    if (win32::CoCreateInstance(clsid, nullptr, win32::CLSCTX_INPROC_SERVER, win32::IID_IDispatch,
                                control->object.out())
            != win32::S_OK
        || !control->object)
        return false;
    win32::IIDFromString(TrayIconIds::EventsIid, &control->eventsIid);
    // The sink forwards only TrayMouseEvent events that carry an argument, passing the first one
    // as an int.
    control->sink = com::Ptr<com::EventSink>::adopt(
        com::EventSink::create([this](win32::DISPID event, std::vector<com::Variant>& args) {
            if (event == TrayIconIds::Event::TrayMouseEvent && !args.empty())
                Q_EMIT TrayMouseEvent(args[0].toInt32());
        }));
    com::advise(control->object.get(), control->eventsIid, control->sink.get(), &control->cookie);

    // The stored icon and tooltip go to the control before its Create call, so it appears with
    // them.
    control->icon = win32::CreateIconFromImage(m_icon.pixmap(32, 32).toImage());
    control->put(TrayIconIds::Dispid::IconHandle, com::Variant(int(control->icon)));
    control->put(TrayIconIds::Dispid::ToolTip, com::Variant(m_toolTip));
    if (control->call(TrayIconIds::Dispid::Create, {com::Variant(int(ownerWindow))}) != win32::S_OK)
        return false;
    m_control = std::move(control);
    return true;
}

void SystemTray::createFallback()
{
    // Without a system tray no fallback is made. ShownInTray then reports false, and HideToTray
    // minimizes instead of hiding.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_fallback = std::make_unique<QSystemTrayIcon>(m_icon);
    m_fallback->setToolTip(m_toolTip);
    // Qt's activation reasons are mapped to the control's message numbers 514, 515 and 517; any
    // other reason is dropped.
    connect(m_fallback.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            Q_EMIT TrayMouseEvent(LeftButtonUp);
            break;
        case QSystemTrayIcon::DoubleClick:
            Q_EMIT TrayMouseEvent(LeftButtonDoubleClick);
            break;
        case QSystemTrayIcon::Context:
            Q_EMIT TrayMouseEvent(RightButtonUp);
            break;
        default:
            break;
        }
    });
    m_fallback->show();
}

void SystemTray::BalloonTipShow(int iconType, const QString& prompt, const QString& title, int timeoutMs)
{
    // The signal fires first, for every request, even when neither backend exists.
    Q_EMIT BalloonShown(prompt, title);
    if (m_control) {
        m_control->call(TrayIconIds::Dispid::BalloonTipShow,
                        {com::Variant(iconType), com::Variant(prompt), com::Variant(title), com::Variant(timeoutMs)});
        return;
    }
    if (!m_fallback)
        return;
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    // Types 1 to 3 map to Qt's icons; 0 and any other number give NoIcon.
    switch (iconType) {
    case 1:
        icon = QSystemTrayIcon::Information;
        break;
    case 2:
        icon = QSystemTrayIcon::Warning;
        break;
    case 3:
        icon = QSystemTrayIcon::Critical;
        break;
    default:
        break;
    }
    // showMessage takes the title before the body, the reverse of this method's parameter order.
    m_fallback->showMessage(title, prompt, icon, timeoutMs);
}

void SystemTray::Remove()
{
    // This is cleared first, so Create can run again even when no backend was made.
    m_created = false;
    if (m_control) {
        // The control removes its icon before the object is released; the release unadvises and
        // destroys the icon.
        m_control->call(TrayIconIds::Dispid::Remove);
        m_control.reset();
    }
    if (m_fallback) {
        m_fallback->hide();
        m_fallback.reset();
    }
}
