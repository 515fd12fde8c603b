/*
 * Tracks, in one process-wide count, how many forms are loaded. Load and Unload each run their
 * virtual hook once per life cycle and keep the count current; when the last form is unloaded, the
 * program-end handler is called. By default that handler queues a quit of the application.
 * ShowModal runs a local event loop until the form is hidden, unloaded or destroyed. Enter and
 * Escape are routed to the default and cancel buttons. A close from the window system is always
 * ignored and handed to Form_QueryClose.
 */
#include "platform/forms/Form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QEventLoop>
#include <QPointer>

#include <utility>

namespace forms {
namespace {

// Forms whose m_loaded is true; Load adds one, Unload or destroying a loaded form subtracts one.
int g_loaded = 0;

void quitApplication()
{
    // Queued so the quit runs only after the Unload that triggered it has returned; with no
    // application object nothing happens.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

std::function<void()>& programEndHandler()
{
    // A function-local static, so the default handler exists on first use whatever the static
    // initialisation order.
    static std::function<void()> handler = quitApplication;
    return handler;
}

} // namespace

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window)
{
}

Form::~Form()
{
    // A form destroyed while still loaded leaves the count without Form_Unload, Unloaded or the
    // program-end handler.
    if (m_loaded)
        --g_loaded;
}

void Form::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    ++g_loaded;
    Form_Load();
}

void Form::Unload()
{
    // m_unloading stops re-entry while Form_Unload or hide() is running, for example through
    // closeEvent calling Unload again.
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    Form_Unload();
    hide();
    m_loaded = false;
    m_unloading = false;
    --g_loaded;
    Q_EMIT Unloaded();
    // An empty handler installed through setProgramEndHandler turns ending the program off.
    if (g_loaded == 0 && programEndHandler())
        programEndHandler()();
}

void Form::Show()
{
    Load();
    // Form_Load may have unloaded the form again, in which case it stays hidden.
    if (m_loaded)
        show();
}

void Form::ShowModal(QWidget* owner)
{
    Load();
    if (!m_loaded)
        return;
    // Reparenting keeps Qt::Window so the form stays a top-level window and does not become a
    // child widget of owner.
    if (owner && parentWidget() != owner) {
        const Qt::WindowFlags flags = windowFlags();
        setParent(owner, flags | Qt::Window);
    }
    setWindowModality(Qt::ApplicationModal);
    if (owner) {
        // Centred on the owner's window, as a dialog opens.
        const QRect frame = owner->window()->frameGeometry();
        QRect mine(QPoint(0, 0), size());
        mine.moveCenter(frame.center());
        move(mine.topLeft());
    }
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    QPointer<Form> self(this);
    const auto connection = connect(this, &Form::Unloaded, &loop, &QEventLoop::quit);
    // Each pass waits for events and then rechecks the three conditions; self becomes null if an
    // event deletes the form.
    while (self && isVisible() && m_loaded)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    // After deletion no member may be touched, so cleanup runs only while self still points at the
    // form.
    if (self) {
        disconnect(connection);
        setWindowModality(Qt::NonModal);
    }
}

int Form::LoadedCount()
{
    return g_loaded;
}

std::function<void()> Form::setProgramEndHandler(std::function<void()> handler)
{
    return std::exchange(programEndHandler(), std::move(handler));
}

void Form::setDefaultButton(QAbstractButton* button)
{
    m_defaultButton = button;
}

void Form::setCancelButton(QAbstractButton* button)
{
    m_cancelButton = button;
}

void Form::keyPressEvent(QKeyEvent* event)
{
    // Only KeypadModifier is tolerated, so keypad Enter counts as plain but Ctrl+Enter or
    // Shift+Escape falls through to QWidget.
    const bool plain = !(event->modifiers() & ~(Qt::KeypadModifier));
    QAbstractButton* target = nullptr;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        target = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // A focused button in another window, or a checkable one such as a check box, gives way to
        // the default button.
        if (!target || target->window() != this || target->isCheckable())
            target = m_defaultButton;
    } else if (plain && event->key() == Qt::Key_Escape) {
        target = m_cancelButton;
    }
    if (target && target->isVisible() && target->isEnabled()) {
        event->accept();
        target->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form::closeEvent(QCloseEvent* event)
{
    // The form decides: a refused close keeps the window, an accepted one unloads it.
    event->ignore();
    // When not loaded, or during Unload, the close is accepted; otherwise the event stays ignored
    // and the window goes only if Form_QueryClose unloads or hides it.
    if (m_loaded && !m_unloading)
        Form_QueryClose();
    else
        event->accept();
}

} // namespace forms
