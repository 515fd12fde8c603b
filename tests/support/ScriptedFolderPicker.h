#pragma once

#include "platform/shell/FolderPicker.h"

#include <QStringList>

#include <functional>

namespace shell {

// Answers the folder picker from a queue ("" = cancel once it runs dry) and
// records each title. Installs itself while it lives.
class ScriptedFolderPicker : public FolderPickerBackend
{
public:
    ScriptedFolderPicker() : m_previous(setFolderPickerBackend(this)) {}
    ~ScriptedFolderPicker() override { setFolderPickerBackend(m_previous); }
    ScriptedFolderPicker(const ScriptedFolderPicker&) = delete;
    ScriptedFolderPicker& operator=(const ScriptedFolderPicker&) = delete;

    void queueAnswer(const QString& folder) { m_answers.append(folder); }
    const QStringList& titles() const { return m_titles; }

    QString pickFolder(QWidget*, const QString& title) override
    {
        m_titles.append(title);
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    }

private:
    FolderPickerBackend* m_previous;
    QStringList m_answers;
    QStringList m_titles;
};

// Makes the folders under a prefix answer as an optical drive while it lives.
class ScopedOpticalFolder
{
public:
    explicit ScopedOpticalFolder(const QString& prefix)
        : m_previous(setDriveTypeQuery([prefix](const QString& path) {
              return path.startsWith(prefix) ? win32::DRIVE_CDROM : win32::DRIVE_FIXED;
          }))
    {
    }
    ~ScopedOpticalFolder() { setDriveTypeQuery(m_previous); }
    ScopedOpticalFolder(const ScopedOpticalFolder&) = delete;
    ScopedOpticalFolder& operator=(const ScopedOpticalFolder&) = delete;

private:
    DriveTypeQuery m_previous;
};

} // namespace shell
