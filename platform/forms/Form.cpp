#include "platform/forms/Form.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <utility>

namespace forms {
namespace {

int g_loaded = 0;

void quitApplication()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

std::function<void()>& programEndHandler()
{
    static std::function<void()> handler = quitApplication;
    return handler;
}

} // namespace

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window)
{
}

Form::~Form()
{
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
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    Form_Unload();
    hide();
    m_loaded = false;
    m_unloading = false;
    --g_loaded;
    Q_EMIT Unloaded();
    if (g_loaded == 0 && programEndHandler())
        programEndHandler()();
}

void Form::Show()
{
    Load();
    if (m_loaded)
        show();
}

void Form::ShowModal(QWidget* owner)
{
    Load();
    if (!m_loaded)
        return;
    if (owner && parentWidget() != owner) {
        const Qt::WindowFlags flags = windowFlags();
        setParent(owner, flags | Qt::Window);
    }
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    QPointer<Form> self(this);
    const auto connection = connect(this, &Form::Unloaded, &loop, &QEventLoop::quit);
    while (self && isVisible() && m_loaded)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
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

void Form::closeEvent(QCloseEvent* event)
{
    // The form decides: a refused close keeps the window, an accepted one unloads it.
    event->ignore();
    if (m_loaded && !m_unloading)
        Form_QueryClose();
    else
        event->accept();
}

} // namespace forms
