#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComServer.h"
#include "platform/com/Variant.h"

#include <QString>

#include <atomic>
#include <vector>

namespace com {
class EventSink;
}

// The browser catcher: loaded into every browser window, it hands the address
// of each http and ftp navigation to the helper program as a link hand-off. It
// never cancels a navigation and never shows anything.
class CBrowserHelper final : public win32::IDispatch, public win32::IObjectWithSite, private com::ModuleObject
{
public:
    CBrowserHelper() = default;

    win32::HRESULT QueryInterface(win32::REFIID iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;
    win32::HRESULT Invoke(win32::DISPID member, win32::WORD flags, std::vector<com::Variant>& args,
                          com::Variant* result, com::ExcepInfo* excep) override;

    // IObjectWithSite: the settings are read again at every attachment.
    win32::HRESULT SetSite(win32::IUnknown* pSite) override;
    win32::HRESULT GetSite(win32::REFIID priid, void** ppvObj) override;

    void moBrowser_BeforeNavigate2(const QString& URL, bool& Cancel);

    // Starts the helper program with Text as its command line, without waiting; 333.
    qint32 FindWin(const QString& Text);

    // The address filter helpers.
    static QString GetFileName(const QString& URL);
    static bool IsValidExt(const QString& ext);
    static bool IsServerPermitted(const QString& address);
    static bool IsExtPermitted(const QString& address);
    static QString GetServerName(const QString& address);

    bool Disabled = false;
    QString HelperPath;

private:
    ~CBrowserHelper();
    void detachBrowser();

    std::atomic<win32::ULONG> m_refs{1};
    com::Ptr<win32::IUnknown> Site;
    com::Ptr<win32::IDispatch> moBrowser;
    com::EventSink* m_sink = nullptr;
    win32::DWORD m_cookie = 0;
};
