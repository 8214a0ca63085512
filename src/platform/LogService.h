#pragma once

#include <QString>

namespace scrivio
{

// The application log service: one per UI thread, shared by every control on that thread.
// start() replaces the target and the mode; in mode 2 each log() appends one line (the text,
// then a line feed) to the target file, which is created with mode 0600. Mode 1 writes nothing;
// other modes are kept but write nothing.
class LogService
{
public:
    static LogService &current();

    // Throws PlatformError 75, naming the path, when mode 2 names a file that cannot be written
    // (no such folder, a folder, no write permission); target and mode then stay as they were.
    void start(const QString &target, qint32 mode);
    // Throws PlatformError (75, path/file access error) when the target cannot be written.
    void log(const QString &text, qint32 type);
    QString target() const { return mTarget; }
    qint32 mode() const { return mMode; }

private:
    QString mTarget;
    qint32 mMode = 1;
};

} // namespace scrivio
