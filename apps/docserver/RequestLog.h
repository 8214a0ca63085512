#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <mutex>

namespace scrivio
{

// The server's request log: one line per request, appended and flushed at once, written from any
// thread. Columns, separated by one blank: time (UTC, ISO 8601 with milliseconds), kind (IC, PC,
// GP, BAD), DocID, page ("-" when the request has none), answer kind, bytes sent.
// Never holds a key or any other field of a request.
class RequestLog
{
public:
    RequestLog() = default;
    // False, with the reason, when the file cannot be opened for appending.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return mFile.isOpen(); }

    struct Entry {
        QString kind;
        qint32 docId = 0; // 0: none
        qint32 page = 0; // 0: none
        QString answer;
        qint64 bytes = 0;
    };
    void write(const Entry &entry);

    static QString format(const QDateTime &time, const Entry &entry);

private:
    std::mutex mMutex;
    QFile mFile;
};

} // namespace scrivio
