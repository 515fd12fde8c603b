#pragma once

#include <QString>

#include <stdexcept>

// A run-time failure of a helper command; its text names the error for the
// message the program ends with.
class HelperError : public std::runtime_error
{
public:
    explicit HelperError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// Copies and deletes folder trees for the browser integration. Walks depth
// first with subfolders in alphabetical order and sees no hidden entries (a
// name beginning with "."). A symbolic link is an entry of its own: it is
// removed as a link and never followed, so neither walk ever leaves the tree
// it was given.
class DirProcess
{
public:
    // Deletes Directory with everything below it. Throws HelperError when a
    // file or folder cannot be removed (read-only, hidden entries left inside)
    // or Directory does not exist.
    void DeleteDir(const QString& Directory);

    // Makes NewDir a copy of the tree OriginalDir, replacing NewDir whole. The
    // first failure anywhere starts the work over once from the deletion of
    // NewDir (an existing NewDir is how that usually happens); a second one is
    // thrown. A file that cannot be copied is passed over.
    void CopyDir(const QString& OriginalDir, const QString& NewDir);

private:
    void copyTree(const QString& source, const QString& target, const QString& newDir);
};
