/*
 * Test fixture that loads the tray control library with dlopen, runs its DllRegisterServer against
 * a fresh registry database in a temporary folder, and lets tests create controls by ProgID and
 * drive them through IDispatch::Invoke by DISPID. get, put, call and invoke wrap the ways a test
 * uses Invoke: property get, property put, a checked method call and an unchecked one. Sink
 * attaches an event handler to an object's connection point and keeps a text log of each event.
 * create relies on the registration that SetUp made; TearDown unloads the library first and then
 * drops the database.
 */
#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/EventSink.h"
#include "platform/com/ExcepInfo.h"
#include "platform/com/Variant.h"
#include "tests/support/ScopedDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A host of the library as a program has it: the library registered in a
// private registry, controls made with CoCreateInstance and driven by DISPID.
class GlimtrayHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The database file lives in m_dir, so each test starts from an empty registry, and it is
        // set up before the library is loaded and registered.
        m_db = std::make_unique<registry::ScopedDatabase>(m_dir.filePath("registry.sqlite"));
        // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than in
        // the middle of a test; RTLD_LOCAL keeps the library's symbols out of the global
        // namespace.
        m_library = ::dlopen(GLIMTRAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<com::DllRegisterServerFn>(::dlsym(m_library, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), win32::S_OK);
    }
    void TearDown() override
    {
        // dlclose runs only if dlopen succeeded; the database is released after the library, the
        // reverse of SetUp.
        if (m_library)
            ::dlclose(m_library);
        m_db.reset();
    }

    // Failures are EXPECTs rather than ASSERTs, so the function still returns, and a failed lookup
    // or creation gives an empty pointer.
    com::Ptr<win32::IDispatch> create(const char* progId)
    {
        win32::CLSID clsid;
        EXPECT_EQ(win32::CLSIDFromProgID(progId, &clsid), win32::S_OK) << progId;
        com::Ptr<win32::IDispatch> object;
        EXPECT_EQ(win32::CoCreateInstance(clsid, nullptr, win32::CLSCTX_INPROC_SERVER, win32::IID_IDispatch,
                                          object.out()),
                  win32::S_OK);
        return object;
    }

    static com::Variant get(win32::IDispatch* object, win32::DISPID id)
    {
        std::vector<com::Variant> args;
        com::Variant result;
        // A property get passes no arguments; any HRESULT other than S_OK fails the test and names
        // the DISPID.
        EXPECT_EQ(object->Invoke(id, win32::DISPATCH_PROPERTYGET, args, &result, nullptr), win32::S_OK) << id;
        return result;
    }

    static void put(win32::IDispatch* object, win32::DISPID id, const com::Variant& value)
    {
        std::vector<com::Variant> args{value};
        EXPECT_EQ(object->Invoke(id, win32::DISPATCH_PROPERTYPUT, args, nullptr, nullptr), win32::S_OK) << id;
    }

    // Unlike call, this returns the HRESULT unchecked and takes args by reference, for tests that
    // expect a failure or want to see args after the call.
    static win32::HRESULT invoke(win32::IDispatch* object, win32::DISPID id, std::vector<com::Variant>& args,
                               com::Variant* result = nullptr, com::ExcepInfo* excep = nullptr)
    {
        return object->Invoke(id, win32::DISPATCH_METHOD, args, result, excep);
    }

    static com::Variant call(win32::IDispatch* object, win32::DISPID id, std::vector<com::Variant> args = {})
    {
        com::Variant result;
        com::ExcepInfo excep;
        const win32::HRESULT hr = object->Invoke(id, win32::DISPATCH_METHOD, args, &result, &excep);
        // On failure, the message shows the DISPID and the exception description the object filled
        // in.
        EXPECT_EQ(hr, win32::S_OK) << id << " " << excep.description.toStdString();
        return result;
    }

    // Records the object's events as "DISPID:arg,arg".
    struct Sink
    {
        std::vector<std::string> log;
        // Optional extra handler, run after each event has been logged.
        std::function<void(win32::DISPID, std::vector<com::Variant>&)> also;
        com::Ptr<com::EventSink> sink;
        // Stays 0 unless advise fills it; the destructor unadvises only when it is set.
        win32::DWORD cookie = 0;
        // Kept so that the destructor can unadvise from the same object.
        com::Ptr<win32::IDispatch> source;
        win32::IID iid;

        Sink(win32::IDispatch* object, const char* eventsIid) : source(object)
        {
            win32::IIDFromString(eventsIid, &iid);
            // The handler writes into this Sink's log through the captured this. Each event
            // becomes the DISPID, a colon, then the arguments' text joined by commas; for example,
            // an event 3 with arguments 1 and "abc" logs "3:1,abc".
            sink = com::Ptr<com::EventSink>::adopt(
                com::EventSink::create([this](win32::DISPID id, std::vector<com::Variant>& args) {
                    std::string entry = std::to_string(id) + ":";
                    for (std::size_t i = 0; i < args.size(); ++i)
                        entry += (i ? "," : "") + args[i].toString().toStdString();
                    log.push_back(entry);
                    if (also)
                        also(id, args);
                }));
            EXPECT_EQ(com::advise(object, iid, sink.get(), &cookie), win32::S_OK);
        }
        ~Sink()
        {
            if (cookie)
                com::unadvise(source.get(), iid, cookie);
        }
        // rfind(prefix, 0) matches only at position 0, so this counts entries that start with
        // prefix; pass "5:" rather than "5" so that DISPID 50 is not counted too.
        int count(const std::string& prefix) const
        {
            int n = 0;
            for (const auto& l : log)
                n += l.rfind(prefix, 0) == 0;
            return n;
        }
    };

    QTemporaryDir m_dir;
    std::unique_ptr<registry::ScopedDatabase> m_db;
    void* m_library = nullptr;
};
