// scrivio-docserver: serves a folder of documents in the viewer's wire format, and writes the
// sample documents. See --help.
#include "AppInfo.h"
#include "DocServer.h"
#include "SampleMaker.h"
#include "ServerOptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>

namespace
{

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Arguments as text, without needing an application object yet.
QStringList argumentsOf(int argc, char **argv)
{
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

int run(int argc, char **argv)
{
    scrivio::ServerOptions options;
    QString error;
    if (!options.parse(argumentsOf(argc, argv), &error)) {
        printLine(stderr, QStringLiteral("scrivio-docserver: ") + error);
        return 2;
    }
    if (options.help) {
        printLine(stdout, scrivio::ServerOptions::helpText());
        return 0;
    }
    if (options.version) {
        printLine(stdout, QStringLiteral("scrivio-docserver ") + scrivio::AppInfo::versionText());
        return 0;
    }

    if (!options.makeSamplesDir.isEmpty()) {
        // Text is drawn through Qt's font system, which needs a GUI application; without a
        // display the offscreen platform serves.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        QElapsedTimer timer;
        timer.start();
        if (!scrivio::SampleMaker::make(options.makeSamplesDir, &error)) {
            printLine(stderr, QStringLiteral("scrivio-docserver: cannot make the samples: ") + error);
            return 1;
        }
        printLine(stderr,
            QStringLiteral("scrivio-docserver: samples written to %1 in %2 ms")
                .arg(options.makeSamplesDir)
                .arg(timer.elapsed()));
        if (options.docsDir.isEmpty())
            return 0;
    }

    // SIGINT and SIGTERM are taken by sigwait below; blocked before any thread starts so that no
    // serving thread receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Each connection waiting for its request is a descriptor: take what the system allows.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    QCoreApplication app(argc, argv);
    scrivio::DocServer server(options);
    if (!server.start(&error)) {
        printLine(stderr, QStringLiteral("scrivio-docserver: ") + error);
        return 1;
    }
    printLine(stdout, QStringLiteral("READY ") + server.engineUrl());
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "scrivio-docserver: %s\n", e.what());
        return 1;
    }
}
