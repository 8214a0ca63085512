#pragma once

#include <QString>
#include <QTemporaryDir>

namespace scrivio
{

// A control's private folder for downloaded files: created under the system temp folder with
// mode 0700, named "scrivio-<pid>-<random>", removed with everything in it when the object is
// destroyed. Creating one first removes the folders that processes which have ended (crashed)
// left behind; folders of live processes, and anything not owned by this user, are left alone.
// A live folder is known by its process id and, since ids can be reused and can differ between
// process namespaces that share the temp folder, by a lock its owner holds on the file ".owner"
// inside it for as long as it lives.
class PrivateTempDir
{
public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir &) = delete;
    PrivateTempDir &operator=(const PrivateTempDir &) = delete;

    bool isValid() const { return mDir.isValid(); }
    QString path() const { return mDir.path(); }
    // A path for a file of this name inside the folder.
    QString filePath(const QString &fileName) const { return mDir.filePath(fileName); }

    // The folder name prefix, and the removal of left-behind folders (called by the constructor;
    // the folder to scan can be chosen for tests). Returns how many folders were removed.
    static QString namePrefix() { return QStringLiteral("scrivio-"); }
    static int removeAbandoned(const QString &parentFolder);

    static QString ownerFileName() { return QStringLiteral(".owner"); }

private:
    QTemporaryDir mDir;
    int mOwnerFd = -1;
};

} // namespace scrivio
