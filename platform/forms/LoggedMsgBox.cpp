/*
 * Writes each message box as one line appended to a log file and answers it with defaultAnswer;
 * the installer reads the file path from the environment.
 */
#include "platform/forms/LoggedMsgBox.h"

#include <QFile>

#include <memory>

namespace forms {

int LoggedMsgBox::show(const QString& prompt, int buttons, const QString& title)
{
    QString flat = prompt;
    // "\r\n" is replaced first so a Windows line break becomes one marker, not two.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    flat.replace(u'\n', QStringLiteral("\\n"));
    QFile file(m_path);
    // If the file cannot be opened the line is lost, but the box is still answered.
    if (file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        file.write((title + u'\t' + QString::number(buttons) + u'\t' + flat + u'\n').toUtf8());
        file.close();
    }
    return defaultAnswer(buttons);
}

bool installLoggedMsgBoxFromEnvironment()
{
    const QString path = qEnvironmentVariable("HAULWISE_MSGBOX_LOG");
    if (path.isEmpty())
        return false;
    // The static holder keeps the backend alive, because setMsgBoxBackend does not own it.
    static std::unique_ptr<LoggedMsgBox> box;
    box = std::make_unique<LoggedMsgBox>(path);
    setMsgBoxBackend(box.get());
    return true;
}

} // namespace forms
