#pragma once

// Shared by the whole-process benchmarks: the sample documents served by an in-process
// document server in a temporary folder, and the few waits and figures the runs need.
#include "DocServer.h"
#include "ImageView_p.h"
#include "SampleMaker.h"
#include "ServerOptions.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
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

} // namespace scrivio::bench
