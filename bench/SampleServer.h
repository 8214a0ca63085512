#pragma once

// Shared by the whole-process benchmarks: the sample documents served by an in-process
// document server in a temporary folder, and the few waits and figures the runs need.
#include "DocServer.h"
#include "ImageView_p.h"
#include "SampleMaker.h"
#include "ServerOptions.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace scrivio::bench
{

// Makes the samples and serves them; settings go to a private folder beside them.
class SampleServer
{
public:
    bool start(QString *error)
    {
        qputenv("XDG_CONFIG_HOME", mDir.filePath(QStringLiteral("config")).toLocal8Bit());
        if (!SampleMaker::make(docs(), error))
            return false;
        ServerOptions options;
        if (!options.parse({QStringLiteral("--docs"), docs()}, error))
            return false;
        mServer = std::make_unique<DocServer>(options);
        return mServer->start(error);
    }
    QString docs() const { return mDir.filePath(QStringLiteral("docs")); }
    QString path() const { return mDir.path(); }
    QString engineUrl() const { return mServer->engineUrl(); }

private:
    QTemporaryDir mDir;
    std::unique_ptr<DocServer> mServer;
};

inline void waitIdle(const ImageView &view)
{
    while (!view.isIdle()) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The page files in the control's cache, in page order.
inline QStringList cachedPages(const ImageView &view)
{
    QStringList paths;
    for (const QJsonValue &path : inside(view).automationState().value(QLatin1String("mPagePaths")).toArray()) {
        if (!path.toString().isEmpty())
            paths << path.toString();
    }
    return paths;
}

// Loads the document into the control and visits every page until all are cached.
inline void cacheDocument(ImageView &view, const QString &engine, qint32 docID, int pages)
{
    inside(view).InitProperties();
    view.setProperty("EngineAddress", engine);
    view.LoadDocumentByDocID(docID, 1, QString());
    waitIdle(view);
    for (int page = 2; page <= pages; ++page)
        view.setProperty("Page", page);
    waitIdle(view);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Smallest, median and largest of a series of runs.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spread(const std::vector<double> &v)
{
    if (v.empty())
        return {};
    return {*std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end())};
}

// "min / median / max unit" with the given precision.
inline std::string format(const Spread &s, const char *unit, int precision = 1)
{
    char text[160];
    std::snprintf(
        text, sizeof text, "%.*f / %.*f / %.*f %s", precision, s.min, precision, s.median, precision, s.max, unit);
    return text;
}

// A peer's command line as a person would type it; long argument lists are cut after `shown`
// arguments with a count of the rest.
inline void printCommand(const QString &program, const QStringList &args, int shown = 8)
{
    QStringList words {program};
    words << args.mid(0, shown);
    if (args.size() > shown)
        words << QStringLiteral("... (%1 more arguments)").arg(args.size() - shown);
    std::printf("peer command: %s\n", qPrintable(words.join(QLatin1Char(' '))));
}

// Peak resident memory of this process so far, in KB (VmHWM), or -1.
inline long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace scrivio::bench
