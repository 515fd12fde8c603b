// The captcha dialog, offscreen: what confirms, what does not, and the
// picture read from the data folder on every activation.

#include "mainwindow/frmCaptcha.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A 1 x 1 GIF with a red pixel.
const QByteArray kTinyGif = QByteArray::fromHex("474946383961010001008000" "00ff000000000021f904000000"
                                                "00002c00000000010001000002024401003b");

class CaptchaTest : public ::testing::Test
{
protected:
    // Points the data folder variable at a fresh temporary folder, so each test reads only the
    // CAP.gif it writes itself.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("HAULWISE_DATA_DIR", m_dir.path().toLocal8Bit());
    }
    // Unsets the variable so nothing after the test looks in a folder that the fixture is about to
    // delete.
    void TearDown() override { qunsetenv("HAULWISE_DATA_DIR"); }

    // Writes raw bytes exactly as given, truncating first, so a shorter write never leaves the
    // tail of an earlier picture behind.
    void writeCaptcha(const QByteArray& bytes)
    {
        QFile f(m_dir.path() + "/CAP.gif");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Saves PNG data under the .gif name; the activation test expects a 40 x 12 picture from it,
    // so the dialog must recognise the picture by its content and not by its suffix.
    void writeCaptcha(const QImage& image) { ASSERT_TRUE(image.save(m_dir.path() + "/CAP.gif", "PNG")); }

    // Sends the press and the release straight to the widget, with no focus or window activation
    // needed; Return and Enter carry "\r" as their text like a real key, while Escape carries
    // none.
    static void press(QWidget* w, int key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Escape ? QString() : QStringLiteral("\r"));
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    }

    // Activation is asynchronous, so this polls for up to 10 s and returns false if the window
    // never becomes active.
    static bool activate(QWidget* w)
    {
        w->activateWindow();
        return testsupport::waitUntil([w] { return w->isActiveWindow(); }, 10000);
    }

    // Runs frmCaptcha::Ask and, once its dialog is up, the given steps on it.
    static std::optional<QString> askAndDo(const std::function<void(frmCaptcha&)>& steps)
    {
        // Stays false when the dialog never showed up within 10 s, and the check after Ask reports
        // that.
        bool ran = false;
        // Ask blocks in its own modal loop until the dialog closes, so the steps are queued to run
        // inside that loop once the dialog is the active modal widget.
        QTimer::singleShot(0, [&] {
            testsupport::waitUntil([] { return qobject_cast<frmCaptcha*>(QApplication::activeModalWidget()); }, 10000);
            auto* dlg = qobject_cast<frmCaptcha*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            ran = true;
            steps(*dlg);
        });
        // The cases below expect no value when the dialog is cancelled and a string, possibly
        // empty, when it is confirmed.
        std::optional<QString> answer = frmCaptcha::Ask(nullptr);
        EXPECT_TRUE(ran);
        return answer;
    }

    QTemporaryDir m_dir;
};

TEST_F(CaptchaTest, LooksAsTheUserExpects)
{
    frmCaptcha dlg;
    EXPECT_EQ(dlg.windowTitle(), "Captcha");
    EXPECT_EQ(dlg.size(), QSize(351, 286));
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_EQ(dlg.lblCaptchaCode->text(), "Captcha Code Required");
    EXPECT_TRUE(dlg.lblCaptchaCode->font().bold());
    EXPECT_EQ(dlg.Label1->text(), "MegaUpload requires that you enter the above captcha to continue download");
    EXPECT_EQ(dlg.Label2->text(), "* Note:- MegaUpload offers each user 3 files to download without captcha until "
                                  "the internet IP changes");
    EXPECT_EQ(dlg.cmdProceed->text(), "&Proceed");
    EXPECT_EQ(dlg.txtCaptcha->geometry(), QRect(115, 159, 121, 30));
    EXPECT_EQ(dlg.picCaptcha->geometry(), QRect(94, 58, 163, 55));
    EXPECT_EQ(dlg.cmdProceed->geometry(), QRect(136, 241, 92, 30));
    EXPECT_TRUE(dlg.txtCaptcha->text().isEmpty());
}

TEST_F(CaptchaTest, WhatConfirmsAndWhatDoesNot)
{
    // An expected answer of std::nullopt means the dialog was cancelled; an empty QString means it
    // was confirmed with an empty box.
    struct Case
    {
        const char* name;
        std::function<void(frmCaptcha&)> steps;
        std::optional<QString> answer;
    } cases[] = {
        {"Enter with text", [](frmCaptcha& d) { d.txtCaptcha->setText(" Ab3 "); press(d.txtCaptcha, Qt::Key_Return); },
         QStringLiteral(" Ab3 ")},
        {"keypad Enter", [](frmCaptcha& d) { d.txtCaptcha->setText("x"); press(d.txtCaptcha, Qt::Key_Enter); },
         QStringLiteral("x")},
        {"button on an empty box", [](frmCaptcha& d) { d.cmdProceed->click(); }, QString()},
        {"Enter on an empty box does nothing, then the button",
         [](frmCaptcha& d) {
             // Unlike the button, Enter on an empty box must not confirm; the dialog has to still
             // be showing afterwards.
             press(d.txtCaptcha, Qt::Key_Return);
             EXPECT_TRUE(d.isVisible()) << "Enter on an empty box closed the dialog";
             d.txtCaptcha->setText("later");
             d.cmdProceed->click();
         },
         QStringLiteral("later")},
        {"Escape", [](frmCaptcha& d) { d.txtCaptcha->setText("typed"); press(d.txtCaptcha, Qt::Key_Escape); },
         std::nullopt},
        {"closed by its window", [](frmCaptcha& d) { d.txtCaptcha->setText("typed"); d.close(); }, std::nullopt},
    };
    // The case names show that the answer keeps surrounding spaces, as in " Ab3 ", and that the
    // keypad Enter confirms just like Return.
    for (const Case& c : cases) {
        const std::optional<QString> answer = askAndDo(c.steps);
        EXPECT_EQ(answer.has_value(), c.answer.has_value()) << c.name;
        // The text is compared only when both values exist; it is converted to std::string so that
        // a failure prints readable text.
        if (answer && c.answer)
            EXPECT_EQ(answer->toStdString(), c.answer->toStdString()) << c.name;
        // No modal widget may remain, or the next case would wait on a stale dialog instead of the
        // new one.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.name;
    }
}

TEST_F(CaptchaTest, EveryShowingStartsEmpty)
{
    EXPECT_EQ(askAndDo([](frmCaptcha& d) { d.txtCaptcha->setText("first"); d.cmdProceed->click(); }), "first");
    // "unset" tells apart steps that never ran from a box that really was empty.
    QString seen = "unset";
    askAndDo([&](frmCaptcha& d) {
        seen = d.txtCaptcha->text();
        d.close();
    });
    EXPECT_EQ(seen, "");
}

TEST_F(CaptchaTest, PictureIsReadAgainOnEveryActivation)
{
    writeCaptcha(kTinyGif);
    // A second window gives the activation somewhere to go, so the dialog can later be activated
    // again.
    QWidget other;
    other.setGeometry(400, 400, 100, 100);
    other.show();
    frmCaptcha dlg;
    dlg.show();
    ASSERT_TRUE(activate(&dlg));
    // The picture is loaded when the dialog becomes active, without any explicit call.
    ASSERT_FALSE(dlg.picCaptcha->pixmap().isNull());
    EXPECT_EQ(dlg.picCaptcha->pixmap().size(), QSize(1, 1));
    EXPECT_EQ(dlg.picCaptcha->pixmap().toImage().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_TRUE(testsupport::waitUntil([&] { return dlg.txtCaptcha->hasFocus(); }, 10000));

    // A new captcha arrives while the user is elsewhere.
    ASSERT_TRUE(activate(&other));
    QImage next(40, 12, QImage::Format_RGB32);
    next.fill(Qt::blue);
    writeCaptcha(next);
    // Rewriting the file alone does not change the shown picture; only the next activation reads
    // it.
    EXPECT_EQ(dlg.picCaptcha->pixmap().size(), QSize(1, 1)); // not before the dialog is active again
    ASSERT_TRUE(activate(&dlg));
    EXPECT_EQ(dlg.picCaptcha->pixmap().size(), QSize(40, 12));
    EXPECT_TRUE(testsupport::waitUntil([&] { return dlg.txtCaptcha->hasFocus(); }, 10000));
}

TEST_F(CaptchaTest, UnreadablePictureLeavesTheBoxEmptyAndTheDialogUsable)
{
    // Unreadable inputs: text that is not a picture, the first 20 bytes of a valid GIF, and an
    // empty file.
    for (const QByteArray& bytes : {QByteArray("<html>Service unavailable</html>"), kTinyGif.left(20), QByteArray()}) {
        writeCaptcha(bytes);
        const std::optional<QString> answer = askAndDo([](frmCaptcha& d) {
            // Calls the activation handler directly, so the read happens whether or not the window
            // system activated the modal dialog.
            d.Form_Activate();
            EXPECT_TRUE(d.picCaptcha->pixmap().isNull());
            d.txtCaptcha->setText("abc");
            press(d.txtCaptcha, Qt::Key_Return);
        });
        EXPECT_EQ(answer, "abc");
    }
    // No file at all.
    QFile::remove(m_dir.path() + "/CAP.gif");
    // With no file, the button still confirms, giving an empty answer.
    EXPECT_EQ(askAndDo([](frmCaptcha& d) {
                  d.Form_Activate();
                  EXPECT_TRUE(d.picCaptcha->pixmap().isNull());
                  d.cmdProceed->click();
              }),
              "");
}

// Only a regular file under the name is read, without blocking and without
// following a link: a FIFO (which a plain open waits on for ever, the window
// with it), a link to a picture elsewhere or a folder leave the box empty,
// and the dialog goes on.
TEST_F(CaptchaTest, WhatIsNoRegularFileUnderTheNameShowsNothingAndNeverHangs)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString picture = elsewhere.path() + "/real.gif";
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTinyGif);
    }
    const QString cap = m_dir.path() + "/CAP.gif";
    // Encodes the path for the POSIX calls used below.
    const QByteArray capName = QFile::encodeName(cap);
    struct Case
    {
        const char* name;
        std::function<bool()> plant;
    } cases[] = {
        {"FIFO", [&] { return ::mkfifo(capName.constData(), 0600) == 0; }},
        {"link to a picture elsewhere", [&] { return QFile::link(picture, cap); }},
        {"folder", [&] { return QDir().mkdir(cap); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(capName.constData());
        ::rmdir(capName.constData());
        ASSERT_TRUE(c.plant());
        // Reads stuck on the FIFO are let go after 20 s by writers that come
        // and go, so that the test ends and says so.
        std::atomic<bool> done{false};
        std::atomic<bool> released{false};
        std::thread watchdog([&] {
            // Waits up to 200 x 100 ms = 20 s, stopping early once the dialog has finished.
            for (int i = 0; i < 200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            while (!done) {
                // A non-blocking open of a FIFO for writing succeeds only while a reader has it
                // open, and it lets a reader blocked in open carry on; success here means the
                // dialog was stuck.
                const int fd = ::open(capName.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    released = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const std::optional<QString> answer = askAndDo([](frmCaptcha& d) {
            d.Form_Activate();
            EXPECT_TRUE(d.picCaptcha->pixmap().isNull());
            d.txtCaptcha->setText("ok");
            press(d.txtCaptcha, Qt::Key_Return);
        });
        // Stops the watchdog before it is joined; otherwise the join would wait on its endless
        // loop.
        done = true;
        watchdog.join();
        EXPECT_FALSE(released) << "the dialog waited on the FIFO";
        EXPECT_EQ(answer, "ok");
    }
}

} // namespace
