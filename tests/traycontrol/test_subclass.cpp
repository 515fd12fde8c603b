/*
 * Tests MSubclass, which lets clients hook single messages of a window. The first attach replaces
 * the window's procedure with MSubclass::WindowProc, and the old procedure, the client pointers
 * and the counts are kept as window properties whose names come from the HWND. Client logs every
 * call into g_log, so each test can check the order in which clients, MsgResponse and the previous
 * procedure run. Other tests cover raised error numbers and texts, the undoing of failed property
 * writes through a replaced WindowAccess, detaches that have nothing to do, and clients that
 * detach or destroy the window in the middle of a message.
 */
#include "platform/win/WindowTable.h"
#include "tests/traycontrol/OwnerWindow.h"
#include "traycontrol/MSubclass.h"
#include "traycontrol/RaisedError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace win32;

namespace {

// Shared by every Client and by LoggedOwner; tests clear it right before the message whose calls
// they compare.
std::vector<std::string> g_log;

// A client that answers as told and logs what it sees.
class Client : public ISubclass
{
public:
    Client(std::string name, EMsgResponse response, LRESULT result)
        : m_name(std::move(name)), m_response(response), m_result(result)
    {
    }

    // refs starts at 1 and tests expect it to stay 1, showing that the engine neither adds nor
    // drops references.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Logs the message number that CurrentMessage reports, so the log shows when the engine asks
    // for the response and for which message.
    EMsgResponse MsgResponse() override
    {
        g_log.push_back(m_name + ".response(" + std::to_string(MSubclass::CurrentMessage()) + ")");
        return m_response;
    }
    void MsgResponse(EMsgResponse) override {}
    LRESULT WindowProc(HWND hwnd, UINT iMsg, WPARAM wParam, LPARAM lParam) override
    {
        g_log.push_back(m_name + ".proc");
        // during lets a test act on the window from inside the hook; passOn hands the message on
        // to the previous procedure.
        if (during)
            during(hwnd, iMsg);
        if (passOn)
            return MSubclass::CallOldWindowProc(hwnd, iMsg, wParam, lParam);
        return m_result;
    }

    int refs = 1;
    bool passOn = false;
    std::function<void(HWND, UINT)> during;

private:
    std::string m_name;
    EMsgResponse m_response;
    LRESULT m_result;
};

// The owner's own procedure logs into g_log too.
struct LoggedOwner : OwnerWindow
{
    // The procedure is swapped after creation, so every message from WM_USER up logs "old" and is
    // then recorded as usual.
    LoggedOwner() { win32::SetWindowLongPtrA(hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&logProc)); }
    static LRESULT logProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg >= WM_USER)
            g_log.push_back("old");
        return OwnerWindow::proc(hwnd, msg, wParam, lParam);
    }
};

LONG_PTR currentProc(HWND hwnd)
{
    return GetWindowLongPtrA(hwnd, GWLP_WNDPROC);
}

LONG_PTR engineProc()
{
    return reinterpret_cast<LONG_PTR>(&MSubclass::WindowProc);
}

// Returns the number of a RaisedError thrown by call and copies out its description and source, or
// returns 0 when nothing was raised; any other exception passes through.
HRESULT raisedBy(const std::function<void()>& call, QString* description = nullptr, QString* source = nullptr)
{
    try {
        call();
    } catch (const RaisedError& e) {
        if (description)
            *description = e.info().description;
        if (source)
            *source = e.info().source;
        return e.number();
    }
    return 0;
}

} // namespace

TEST(Subclass, OneClientOnAMessageLeavesExactlyItsFourEntries)
{
    OwnerWindow w;
    Client c("a", RespondConsume, 0);
    const std::size_t before = win::propertyCount();
    const LONG_PTR own = currentProc(w.hwnd());

    MSubclass::AttachMessage(&c, w.hwnd(), 1025);

    // With hwnd 42, the four names are "42" for the previous procedure, "C42" for the attach
    // count, "42#1025C" for the number of clients on 1025, and "42#1025#1" for the first client.
    const std::string h = std::to_string(w.hwnd());
    EXPECT_EQ(win::propertyCount(), before + 4);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetPropA(w.hwnd(), h.c_str())), own);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetPropA(w.hwnd(), ("C" + h).c_str())), 1);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetPropA(w.hwnd(), (h + "#1025C").c_str())), 1);
    EXPECT_EQ(GetPropA(w.hwnd(), (h + "#1025#1").c_str()), static_cast<void*>(static_cast<ISubclass*>(&c)));
    // The engine's procedure is now installed; detaching the last client removes all four
    // properties and puts the old procedure back.
    EXPECT_EQ(currentProc(w.hwnd()), engineProc());
    EXPECT_EQ(c.refs, 1) << "the engine keeps a bare pointer";

    MSubclass::DetachMessage(&c, w.hwnd(), 1025);
    EXPECT_EQ(win::propertyCount(), before);
    EXPECT_EQ(currentProc(w.hwnd()), own);
}

TEST(Subclass, TwoClientsRunLastAttachedFirstAndTheFirstDecidesAboutThePreviousProcedure)
{
    struct Case
    {
        EMsgResponse first;
        std::vector<std::string> log;
        LRESULT result;
    };
    // Clients run last attached first, and b's procedure runs without its response being asked.
    // a's response is asked before and after its procedure. CallOldBefore runs the old procedure
    // in between, and the answer stays a's 11. CallOldAfter runs it after a's procedure, and its
    // 77 becomes the result. Consume or the unknown value 9 leave the old procedure out and return
    // a's 11. b's 22 never reaches the caller.
    const std::vector<Case> cases = {
        {RespondConsume, {"b.proc", "a.response(1100)", "a.proc", "a.response(1100)"}, 11},
        {RespondCallOldAfter, {"b.proc", "a.response(1100)", "a.proc", "a.response(1100)", "old"}, 77},
        {RespondCallOldBefore, {"b.proc", "a.response(1100)", "old", "a.proc", "a.response(1100)"}, 11},
        {EMsgResponse(9), {"b.proc", "a.response(1100)", "a.proc", "a.response(1100)"}, 11},
    };
    for (const Case& k : cases) {
        LoggedOwner w;
        Client a("a", k.first, 11);
        Client b("b", RespondCallOldAfter, 22); // never asked: not the first attached
        MSubclass::AttachMessage(&a, w.hwnd(), 1100);
        MSubclass::AttachMessage(&b, w.hwnd(), 1100);
        // Cleared after the attaches, so only the calls caused by this one message are compared.
        g_log.clear();
        EXPECT_EQ(SendMessageA(w.hwnd(), 1100, 0, 0), k.result) << k.first;
        EXPECT_EQ(g_log, k.log) << k.first;
        EXPECT_EQ(a.refs, 1);
        EXPECT_EQ(b.refs, 1);
        MSubclass::DetachMessage(&a, w.hwnd(), 1100);
        MSubclass::DetachMessage(&b, w.hwnd(), 1100);
    }
}

TEST(Subclass, MessagesWithoutClientReachThePreviousProcedureUnchanged)
{
    OwnerWindow w;
    Client a("a", RespondConsume, 5);
    MSubclass::AttachMessage(&a, w.hwnd(), 1100);
    w.clear();
    // 1200 has no client, so it reaches OwnerWindow's procedure with its arguments unchanged and
    // that procedure's 77 comes back.
    EXPECT_EQ(SendMessageA(w.hwnd(), 1200, 3, 4), 77);
    ASSERT_EQ(w.received(1200).size(), 1u);
    EXPECT_EQ(w.received(1200)[0].wParam, 3u);
    EXPECT_EQ(w.received(1100).size(), 0u);
    EXPECT_EQ(SendMessageA(w.hwnd(), 1100, 0, 0), 5);
    MSubclass::DetachMessage(&a, w.hwnd(), 1100);

    OwnerWindow plain;
    // A window that was never subclassed has no stored procedure: CallOldWindowProc returns 0 and
    // the window sees nothing.
    EXPECT_EQ(MSubclass::CallOldWindowProc(plain.hwnd(), 1200, 0, 0), 0);
    EXPECT_TRUE(plain.received(1200).empty());
}

TEST(Subclass, AttachErrorsCarryTheirNumbersAndChangeNothing)
{
    OwnerWindow w;
    Client a("a", RespondConsume, 0);
    QString description, source;

    // A null window, a destroyed window, a window of another process and a second attach of the
    // same message each raise their own number, with the description the checks below expect.
    EXPECT_EQ(raisedBy([&] { MSubclass::AttachMessage(&a, 0, 1025); }, &description, &source),
              HRESULT(0x8004331B));
    EXPECT_EQ(description, "Invalid window");
    EXPECT_EQ(source, "Glimtray.WindowProc");

    {
        OwnerWindow gone;
        const HWND h = gone.hwnd();
        DestroyWindow(h);
        EXPECT_EQ(raisedBy([&] { MSubclass::AttachMessage(&a, h, 1025); }), HRESULT(0x8004331B));
    }

    OwnerWindow foreign;
    // Gives the window another process and thread id so the engine treats it as external; the real
    // ids are put back right after the check.
    win::setWindowProcessId(foreign.hwnd(), 0x40000007, 1);
    EXPECT_EQ(raisedBy([&] { MSubclass::AttachMessage(&a, foreign.hwnd(), 1025); }, &description),
              HRESULT(0x8004331C));
    EXPECT_EQ(description, "Can't modify external window");
    win::setWindowProcessId(foreign.hwnd(), GetCurrentProcessId(), GetCurrentThreadId());

    MSubclass::AttachMessage(&a, w.hwnd(), 1025);
    const std::size_t props = win::propertyCount();
    // A second attach for message 1025, even by the same client, fails and leaves the properties
    // and the client count as they were.
    EXPECT_EQ(raisedBy([&] { MSubclass::AttachMessage(&a, w.hwnd(), 1025); }, &description),
              HRESULT(0x8004331A));
    EXPECT_EQ(description, "Message already handled by another class");
    EXPECT_EQ(win::propertyCount(), props);
    EXPECT_EQ(MSubclass::GetMsgClientCount(w.hwnd(), 1025), 1);
    MSubclass::DetachMessage(&a, w.hwnd(), 1025);
}

namespace {

// Fails the property writes whose names end with a given text.
std::string g_failSuffix;
// Used as the property writer: it refuses any name ending in g_failSuffix and passes every other
// write to SetPropA; an empty suffix refuses nothing.
BOOL failingSetProp(HWND hwnd, const char* name, HANDLE data)
{
    const std::string n(name);
    if (!g_failSuffix.empty() && n.size() >= g_failSuffix.size()
        && n.compare(n.size() - g_failSuffix.size(), g_failSuffix.size(), g_failSuffix) == 0)
        return FALSE;
    return SetPropA(hwnd, name, data);
}

// Returning 0 reports that the window procedure could not be replaced.
LONG_PTR refusingSetWindowProc(HWND, LONG_PTR)
{
    return 0;
}

} // namespace

TEST(Subclass, FailedWritesAreUndoneBeforeTheErrorIsRaised)
{
    // Which write fails: the client count, the client, the previous procedure,
    // the attachment count; then the procedure cannot be replaced at all.
    for (const char* suffix : {"#1025C", "#1025#1", "#ROOT", "#COUNT", "#PROC"}) {
        OwnerWindow w;
        Client a("a", RespondConsume, 0);
        const std::string hw = std::to_string(w.hwnd());
        std::string fail = suffix;
        // #ROOT and #COUNT are turned into names that depend on the window: the bare HWND text
        // (previous procedure) and "C" plus that text (attach count).
        if (fail == "#ROOT")
            fail = hw; // "<hwnd>" itself
        if (fail == "#COUNT")
            fail = "C" + hw;
        const std::size_t props = win::propertyCount();
        const LONG_PTR own = currentProc(w.hwnd());

        MSubclass::WindowAccess access;
        access.setProp = &failingSetProp;
        if (fail == "#PROC")
            access.setWindowProc = &refusingSetWindowProc;
        else
            g_failSuffix = fail;
        // The previous access is restored straight after the attach, so later attaches and the
        // cleanup use the real calls.
        const MSubclass::WindowAccess old = MSubclass::setWindowAccess(access);
        QString description, source;
        const HRESULT number = raisedBy([&] { MSubclass::AttachMessage(&a, w.hwnd(), 1025); }, &description, &source);
        MSubclass::setWindowAccess(old);
        g_failSuffix.clear();

        // A refused procedure replacement raises its own number; a failed property write raises
        // number 5 with an empty source. In every case the properties and the procedure must be
        // back as they were.
        if (fail == "#PROC") {
            EXPECT_EQ(number, HRESULT(0x80043319));
            EXPECT_EQ(description, "Can't subclass window");
        } else {
            EXPECT_EQ(number, 5) << suffix;
            EXPECT_EQ(description, "Invalid procedure call or argument") << suffix;
            EXPECT_EQ(source, "") << suffix;
        }
        EXPECT_EQ(win::propertyCount(), props) << suffix;
        EXPECT_EQ(currentProc(w.hwnd()), own) << suffix;
        // And the window can still be subclassed properly.
        MSubclass::AttachMessage(&a, w.hwnd(), 1025);
        EXPECT_EQ(SendMessageA(w.hwnd(), 1025, 0, 0), 0);
        MSubclass::DetachMessage(&a, w.hwnd(), 1025);
        EXPECT_EQ(currentProc(w.hwnd()), own);
    }
}

TEST(Subclass, DetachingWhatIsNotAttachedDoesNothing)
{
    OwnerWindow w;
    Client a("a", RespondConsume, 0), b("b", RespondConsume, 0);
    MSubclass::AttachMessage(&a, w.hwnd(), 1025);
    const std::size_t props = win::propertyCount();
    // A wrong client, a wrong message and a null window each leave the properties and the attach
    // count as they were.
    MSubclass::DetachMessage(&b, w.hwnd(), 1025);
    MSubclass::DetachMessage(&a, w.hwnd(), 1026);
    MSubclass::DetachMessage(&a, 0, 1025);
    EXPECT_EQ(win::propertyCount(), props);
    EXPECT_EQ(MSubclass::GetAttachCount(w.hwnd()), 1);

    const HWND h = w.hwnd();
    DestroyWindow(h);
    MSubclass::DetachMessage(&a, h, 1025); // gone: nothing to do, nothing raised
}

TEST(Subclass, ClientsKeepTheirOrderWhenAnEarlierOneDetaches)
{
    OwnerWindow w;
    Client a("a", RespondConsume, 1), b("b", RespondConsume, 2), c("c", RespondConsume, 3);
    for (Client* x : {&a, &b, &c})
        MSubclass::AttachMessage(x, w.hwnd(), 1100);
    MSubclass::DetachMessage(&a, w.hwnd(), 1100);
    // After a detaches, the indexes close up: b moves to 1, c to 2, and index 3 is empty.
    EXPECT_EQ(MSubclass::GetMsgClient(w.hwnd(), 1100, 1), &b);
    EXPECT_EQ(MSubclass::GetMsgClient(w.hwnd(), 1100, 2), &c);
    EXPECT_EQ(MSubclass::GetMsgClient(w.hwnd(), 1100, 3), nullptr);
    g_log.clear();
    EXPECT_EQ(SendMessageA(w.hwnd(), 1100, 0, 0), 2);
    // The walk starts at c, the last attached, and ends at b, now the first, whose Consume result
    // 2 is returned.
    EXPECT_EQ(g_log, (std::vector<std::string>{"c.proc", "b.response(1100)", "b.proc", "b.response(1100)"}));
    MSubclass::DetachMessage(&b, w.hwnd(), 1100);
    MSubclass::DetachMessage(&c, w.hwnd(), 1100);
}

TEST(Subclass, AClientMayDetachItselfOrDestroyTheWindowDuringAMessage)
{
    const std::size_t props = win::propertyCount();
    {
        LoggedOwner w;
        const LONG_PTR own = currentProc(w.hwnd());
        Client a("a", RespondCallOldAfter, 1), b("b", RespondConsume, 2);
        MSubclass::AttachMessage(&a, w.hwnd(), 1100);
        MSubclass::AttachMessage(&b, w.hwnd(), 1100);
        // b runs first and, inside its procedure, detaches both itself and a. The log then shows
        // only b's response, the result is b's 2, the old procedure is never called and the
        // window's own procedure is back.
        b.during = [&](HWND hwnd, UINT msg) {
            MSubclass::DetachMessage(&b, hwnd, msg);
            MSubclass::DetachMessage(&a, hwnd, msg);
        };
        g_log.clear();
        // The first client's entry is gone when the walk reaches it.
        EXPECT_EQ(SendMessageA(w.hwnd(), 1100, 0, 0), 2);
        EXPECT_EQ(g_log, (std::vector<std::string>{"b.proc", "b.response(1100)"}));
        EXPECT_EQ(currentProc(w.hwnd()), own);
        EXPECT_EQ(b.refs, 1);
    }
    // Leaving the scope destroyed the window; the property count back at its starting value shows
    // that nothing was left behind.
    EXPECT_EQ(win::propertyCount(), props);

    OwnerWindow w;
    Client a("a", RespondConsume, 9);
    // a detaches and destroys the window while handling WM_TIMER; its result 9 still comes back
    // and no property remains.
    a.during = [&](HWND hwnd, UINT msg) {
        MSubclass::DetachMessage(&a, hwnd, msg);
        DestroyWindow(hwnd);
    };
    MSubclass::AttachMessage(&a, w.hwnd(), WM_TIMER);
    EXPECT_EQ(SendMessageA(w.hwnd(), WM_TIMER, 1, 0), 9);
    EXPECT_FALSE(IsWindow(w.hwnd()));
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(win::propertyCount(), props);
}

namespace {
// The window procedure installed at the moment WM_DESTROY is handled.
LONG_PTR g_procAtDestroy = 0;
LRESULT spyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY)
        g_procAtDestroy = GetWindowLongPtrA(hwnd, GWLP_WNDPROC);
    return OwnerWindow::proc(hwnd, msg, wParam, lParam);
}
} // namespace

TEST(Subclass, AWindowDestroyedWhileSubclassedUnhooksBeforeItsOwnProcedureSeesIt)
{
    OwnerWindow w;
    Client a("a", RespondConsume, 0);
    MSubclass::AttachMessage(&a, w.hwnd(), 1025);
    // The previous procedure the engine recorded becomes the spy.
    SetPropA(w.hwnd(), std::to_string(w.hwnd()).c_str(), reinterpret_cast<HANDLE>(&spyProc));
    g_procAtDestroy = 0;
    // The test expects the engine to reinstall the recorded procedure before WM_DESTROY reaches
    // it, so spyProc finds itself installed.
    DestroyWindow(w.hwnd());
    EXPECT_EQ(g_procAtDestroy, reinterpret_cast<LONG_PTR>(&spyProc));
}
