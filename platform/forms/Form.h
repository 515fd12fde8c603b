#pragma once

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QKeyEvent;

namespace forms {

// A top-level window of the program with the forms runtime's life cycle:
// Load runs Form_Load once, Unload runs Form_Unload and drops the form, and
// the program ends when no loaded form is left. A close from the window
// system (Alt+F4, the taskbar) asks Form_QueryClose, which unloads by default.
class Form : public QWidget
{
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // Runs Form_Load the first time; later calls do nothing.
    void Load();
    bool IsLoaded() const { return m_loaded; }
    // Runs Form_Unload, hides the window and drops it from the loaded forms.
    // Unloading the last loaded form ends the program (see setProgramEndHandler).
    void Unload();

    // Shows the form, loading it first when needed.
    void Show();
    void Hide() { hide(); }
    // Shows the form modally over owner (loaded first when needed), centred
    // on the owner; returns when it is hidden or unloaded.
    void ShowModal(QWidget* owner);

    // The buttons Enter and Escape press, as a form's default and cancel
    // buttons: Enter presses the focused button, else the default one;
    // Escape the cancel one. A control that takes the key itself (a
    // multi-line text box) keeps it.
    void setDefaultButton(QAbstractButton* button);
    void setCancelButton(QAbstractButton* button);

    // Forms loaded and not yet unloaded, in this process.
    static int LoadedCount();

    // What happens when the last form is unloaded; by default the application's
    // event loop is asked to end (queued, so the unloading call returns first).
    // Returns the previous handler.
    static std::function<void()> setProgramEndHandler(std::function<void()> handler);

Q_SIGNALS:
    void Unloaded();

protected:
    virtual void Form_Load() {}
    virtual void Form_Unload() {}
    // A close asked by the window system. The default unloads the form.
    virtual void Form_QueryClose() { Unload(); }

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QAbstractButton> m_defaultButton;
    QPointer<QAbstractButton> m_cancelButton;
    bool m_loaded = false;
    bool m_unloading = false;
};

} // namespace forms
