#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The small modal dialog in which the user reads the MegaUpload captcha
// ("CAP.gif" in the data folder) and types it. Every showing is a fresh
// dialog, so the text box starts empty.
class frmCaptcha : public QDialog
{
    Q_OBJECT
public:
    explicit frmCaptcha(QWidget* owner = nullptr);
    ~frmCaptcha() override;

    // Shows a fresh dialog modally over owner and returns once it has closed:
    // the confirmed text (possibly empty), or nothing when it was closed
    // without confirming. This is what the main window's captcha request calls.
    static std::optional<QString> Ask(QWidget* owner);

    // The text confirmed with Enter or the button; nothing until then.
    const std::optional<QString>& ConfirmedText() const { return m_confirmed; }

    // Each activation: the focus goes to the text box and the picture is
    // read again from "CAP.gif". A file that is no readable picture, or
    // anything there but a regular file (a link, a FIFO), leaves the picture
    // box empty.
    void Form_Activate();
    // Enter (key code 13) with text in the box confirms; on an empty box it does nothing.
    // True when the key was taken.
    bool txtCaptcha_KeyDown(int KeyCode);
    // Stores the text exactly as typed, even empty, and closes the dialog.
    void cmdProceed_Click();

    // The path the picture is read from.
    static QString CaptchaFile();

    QLabel* imgHeader = nullptr;
    QLabel* lblCaptchaCode = nullptr;
    QLabel* imgMiddle = nullptr;
    QLabel* picCaptcha = nullptr;
    QLabel* imgFooter = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtCaptcha = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* cmdProceed = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QString> m_confirmed;
};
