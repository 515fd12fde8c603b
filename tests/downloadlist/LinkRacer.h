#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Another process of the user: it renames a link to a user's file over every
// new file of a save the moment it appears in the folder.
// The program is LINK_RACER, which the test program defines.
class LinkRacer
{
public:
    // Watches folder; its links are made in stash, a folder on the same file system.
    void start(const QString& folder, const QString& usersFile, const QString& stash)
    {
        m_process.start(QStringLiteral(LINK_RACER), {folder, QStringLiteral("LinkList.tp.new."), usersFile, stash});
        ASSERT_TRUE(m_process.waitForStarted(30000));
        while (!m_said.contains("READY\n") && m_process.state() == QProcess::Running
               && m_process.waitForReadyRead(30000))
            m_said += m_process.readAllStandardOutput();
        ASSERT_TRUE(m_said.contains("READY\n")) << m_said.toStdString();
    }
    // Stops it; how many new names it tried to rename a link over, -1 when it did not say.
    int stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            return -1;
        m_said += m_process.readAllStandardOutput();
        const qsizetype at = m_said.indexOf("SEEN ");
        return at < 0 ? -1 : m_said.mid(at + 5).split(' ').value(0).toInt();
    }

private:
    QProcess m_process;
    QByteArray m_said;
};

// A user's file that must never be written: its bytes and times as they were.
class UsersFile
{
public:
    explicit UsersFile(const QString& path) : m_path(path)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(kNotes);
        f.close();
        ::lstat(QFile::encodeName(path).constData(), &m_before);
    }
    QString path() const { return m_path; }
    void expectUnchanged() const
    {
        QFile f(m_path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == kNotes) << "the user's file was written";
        struct stat now {};
        ASSERT_EQ(::lstat(QFile::encodeName(m_path).constData(), &now), 0);
        EXPECT_EQ(now.st_ino, m_before.st_ino);
        EXPECT_EQ(now.st_mtim.tv_sec, m_before.st_mtim.tv_sec);
        EXPECT_EQ(now.st_mtim.tv_nsec, m_before.st_mtim.tv_nsec);
        EXPECT_EQ(now.st_nlink, m_before.st_nlink);
    }

private:
    static constexpr char kNotes[] = "the user's own notes\n";
    QString m_path;
    struct stat m_before {};
};
