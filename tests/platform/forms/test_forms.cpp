/*
 * Tests the program clock that TimeSource scales, the Timer that ticks on that clock, and MsgBox
 * with and without a scripted backend. ScopedTimeSpeed speeds the clock up for its scope. runFor
 * spins a nested event loop for a span of real milliseconds so that timers get to fire. The tick
 * bounds are loose because real scheduling varies from run to run.
 */
#include "tests/support/ScriptedMsgBox.h"
#include "tests/support/ScopedTimeSpeed.h"
#include "platform/forms/DoEvents.h"
#include "platform/forms/MsgBox.h"
#include "platform/forms/TimeSource.h"
#include "platform/forms/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace forms;

namespace {

// Runs the event loop for a span of real time.
void runFor(int realMs)
{
    QEventLoop loop;
    // The single shot is bound to the loop, so it quits exactly that loop, and exec blocks until
    // then.
    QTimer::singleShot(realMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(TimeSource, SpeedUpIsContinuousAndMonotonic)
{
    const qint64 before = TimeSource::nowMs();
    {
        ScopedTimeSpeed fast(1000.0);
        runFor(30);
        const qint64 during = TimeSource::nowMs();
        // 30 real ms at 1000x are about 30 program seconds.
        EXPECT_GE(during - before, 25000);
        EXPECT_LT(during - before, 120000);
    }
    // Once the speed-up scope ends, nowMs keeps going forward from where the fast span left it,
    // and toRealMs maps program milliseconds one to one again.
    const qint64 after = TimeSource::nowMs();
    runFor(5);
    EXPECT_GE(TimeSource::nowMs(), after);
    EXPECT_EQ(TimeSource::toRealMs(60000), 60000);
    EXPECT_EQ(TimeSource::toRealMs(0), 0);
}

TEST(TimeSource, SpedUpIntervalsNeverReachZero)
{
    // At a millionfold speed, 60000 program ms is far below one real millisecond. toRealMs clamps
    // the result to 1, so a timer never gets a zero real interval.
    ScopedTimeSpeed fast(1e6);
    EXPECT_EQ(TimeSource::toRealMs(1), 1);
    EXPECT_EQ(TimeSource::toRealMs(60000), 1);
}

TEST(Timer, TicksOnTheProgramClock)
{
    ScopedTimeSpeed fast(100.0);
    Timer t;
    int ticks = 0;
    t.onTimer = [&] { ++ticks; };
    t.setInterval(1000); // 10 real ms
    runFor(200);
    // 200 real ms at 10 real ms per tick is about 20 ticks, and the bounds leave room for
    // scheduling slack.
    EXPECT_GE(ticks, 5);
    EXPECT_LE(ticks, 21);
}

TEST(Timer, IntervalZeroOrDisabledNeverTicks)
{
    ScopedTimeSpeed fast(100.0);
    Timer t;
    int ticks = 0;
    t.onTimer = [&] { ++ticks; };
    // A new timer has interval zero and does not tick. After it gets an interval, disabling it
    // keeps it silent too.
    runFor(30);
    t.setInterval(1000);
    t.setEnabled(false);
    runFor(60);
    EXPECT_EQ(ticks, 0);
}

TEST(Timer, SwitchingOnARunningTimerKeepsItsCount)
{
    Timer t;
    int ticks = 0;
    t.onTimer = [&] { ++ticks; };
    t.setInterval(100);
    // Switching on again and again faster than the interval must not starve it.
    QElapsedTimer clock;
    clock.start();
    // Each setEnabled(true) on a timer that is already running must leave its countdown alone. 400
    // ms at a 100 ms interval allows up to 4 ticks.
    while (clock.elapsed() < 400) {
        t.setEnabled(true);
        DoEvents();
    }
    EXPECT_GE(ticks, 2);
}

TEST(Timer, SwitchingOffAndOnRestartsTheCount)
{
    Timer t;
    int ticks = 0;
    t.onTimer = [&] { ++ticks; };
    t.setInterval(100);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400) {
        // Switching off and on restarts the countdown. Restarts 20 ms apart never let a 100 ms
        // interval run out, so the timer never ticks.
        t.setEnabled(false);
        t.setEnabled(true);
        runFor(20);
    }
    EXPECT_EQ(ticks, 0);
}

TEST(Timer, HandlerMaySwitchItsOwnTimerOff)
{
    ScopedTimeSpeed fast(100.0);
    Timer t;
    int ticks = 0;
    // At 100x, 100 real ms is 10000 program ms, room for 20 ticks at 500. Disabling the timer
    // inside its own Tick handler leaves it at one.
    QObject::connect(&t, &Timer::Tick, [&] {
        ++ticks;
        t.setEnabled(false);
    });
    t.setInterval(500);
    runFor(100);
    EXPECT_EQ(ticks, 1);
}

TEST(MsgBox, ScriptedStandInRecordsAndAnswers)
{
    ScriptedMsgBox boxes;
    // The queued answer is used first. After the queue, the default answer applies, which starts
    // as the first button of the flags.
    boxes.queueAnswer(vbNo);
    EXPECT_EQ(MsgBox("Remove?", vbYesNo + vbQuestion, "Haulwise Download Manager"), vbNo);
    EXPECT_EQ(MsgBox("Again?", vbYesNo + vbQuestion), vbYes);     // first button after the queue
    EXPECT_EQ(MsgBox("Sure?", vbOKCancel + vbExclamation), vbOK);
    // setDefaultAnswer replaces the first-button default for every later box.
    boxes.setDefaultAnswer(vbCancel);
    EXPECT_EQ(MsgBox("Sure?", vbOKCancel), vbCancel);
    ASSERT_EQ(boxes.shown().size(), 4);
    EXPECT_EQ(boxes.shown()[0].prompt, "Remove?");
    // The flags are recorded as their integer: 36 is what vbYesNo + vbQuestion gives.
    EXPECT_EQ(boxes.shown()[0].buttons, 36);
    EXPECT_EQ(boxes.shown()[0].title, "Haulwise Download Manager");
}

TEST(MsgBox, WithoutBackendTheFirstButtonAnswers)
{
    // With no backend installed, MsgBox shows nothing and answers with the first button of the
    // flags.
    EXPECT_EQ(MsgBox("x", vbYesNo), vbYes);
    EXPECT_EQ(MsgBox("x", vbOKCancel + vbCritical), vbOK);
    {
        // The scripted box serves MsgBox only while it lives. Once destroyed, the first-button
        // default is back.
        ScriptedMsgBox inner;
        inner.setDefaultAnswer(vbNo);
        EXPECT_EQ(MsgBox("x", vbYesNo), vbNo);
    }
    EXPECT_EQ(MsgBox("x", vbYesNo), vbYes); // the stand-in took itself away
}
