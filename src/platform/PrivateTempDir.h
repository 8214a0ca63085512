#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace scrivio
{

// A control's private folder for downloaded files: created under the system temp folder with
// mode 0700, named "scrivio-<pid>-<random>", removed with everything in it when the object is
// destroyed. Creating one first removes the folders that processes which have ended (crashed)
// left behind; folders of live processes, and anything not owned by this user, are left alone.
// A live folder is known by its process id and, since ids can be reused and can differ between
// process namespaces that share the temp folder, by a lock its owner holds on the file ".owner"
// inside it for as long as it lives. An unusable temp folder (missing, not a folder, not writable)
// never gives way to another place: the object is then invalid and says why.
class PrivateTempDir
{
public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir &) = delete;
    PrivateTempDir &operator=(const PrivateTempDir &) = delete;

    bool isValid() const { return mDir && mDir->isValid(); }
    // Empty while invalid.
    QString path() const { return isValid() ? mDir->path() : QString(); }
    // A path for a file of this name inside the folder; empty while invalid.
    QString filePath(const QString &fileName) const { return isValid() ? mDir->filePath(fileName) : QString(); }
    // Why the folder could not be made, for the person to read; empty while valid.
    QString errorString() const { return mError; }

    // The system temp folder ($TMPDIR, else /tmp) as an absolute path, or an empty text when it
    // is missing or cannot be written, with the reason in *why.
    static QString systemTempFolder(QString *why = nullptr);

    // The folder name prefix, and the removal of left-behind folders (called by the constructor;
    // the folder to scan can be chosen for tests; an empty or relative one is never scanned).
    // Returns how many folders were removed.
    static QString namePrefix() { return QStringLiteral("scrivio-"); }
    static int removeAbandoned(const QString &parentFolder);

    static QString ownerFileName() { return QStringLiteral(".owner"); }

private:
    std::optional<QTemporaryDir> mDir;
    QString mError;
    int mOwnerFd = -1;
};

} // namespace scrivio
