// The document server's request parsing: any query bytes give an answer (a text, a page, an
// empty page or a dropped connection), and nothing outside the documents folder is read.
#include "RequestHandler.h"
#include "ServerOptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

scrivio::RequestHandler &handler()
{
    static QTemporaryDir docs;
    static scrivio::RequestHandler instance = [] {
        // One document of one page, large enough to be served as a page.
        QDir(docs.path()).mkpath(QStringLiteral("4711"));
        QFile page(docs.filePath(QStringLiteral("4711/1.png")));
        if (!page.open(QIODevice::WriteOnly))
            std::abort();
        page.write(QByteArray(4096, 'p'));
        page.close();
        scrivio::ServerOptions options;
        QString error;
        if (!options.parse({QStringLiteral("--docs"), docs.path()}, &error))
            std::abort();
        return scrivio::RequestHandler(options);
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray query(reinterpret_cast<const char *>(data), qsizetype(size));
    const scrivio::RequestHandler::Answer answer = handler().handle(query);
    if (answer.kind == scrivio::RequestHandler::Answer::Kind::Page && answer.page.size() != 4096)
        std::abort();
    return 0;
}
