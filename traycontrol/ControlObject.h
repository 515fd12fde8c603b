#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "traycontrol/PersistProperties.h"

#include <atomic>

// What both public controls are to their host: a dispatch object with one
// event interface and saved properties. Derived controls give Invoke and the
// property bag members; a control is made with one reference and deleted when
// the last one goes.
class ControlObject : public win32::IDispatch,
                      public win32::IConnectionPointContainer,
                      public IPersistProperties,
                      private com::ModuleObject
{
public:
    win32::HRESULT QueryInterface(win32::REFIID iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;
    win32::HRESULT FindConnectionPoint(win32::REFIID iid, win32::IConnectionPoint** point) override;
    // S_OK when a property changed since the last save or load.
    win32::HRESULT IsDirty() override;

protected:
    ControlObject(const win32::IID& defaultIid, const win32::IID& eventsIid);
    virtual ~ControlObject();

    // Tells the host a saved property changed.
    void PropertyChanged() { m_dirty = true; }
    void clearDirty() { m_dirty = false; }
    // Raises the event on the host's sinks; nothing while the control goes away.
    void raise(win32::DISPID event, std::vector<com::Variant>& args);
    // Sinks hear nothing more (a control going away calls it before it ends its work).
    void dropSinks() { m_events.unadviseAll(); }

private:
    const win32::IID m_defaultIid;
    std::atomic<win32::ULONG> m_refs{1};
    com::ConnectionPoint m_events;
    bool m_dirty = false;
};
