// A minimal host of the ImageView control: a window holding the control, which loads a document
// from a document server and moves through its pages. Every PageChanged event is printed on a
// line of its own; a print job started with --print is cancelled by the host in PrintJobBegin.
//
//   minimal-host ENGINE_ADDRESS [--doc DOCID] [--pages N] [--print] [--quit] [--timeout SECONDS]
//
// With --quit the program ends once the walk is done: exit status 0, or 1 when the pages did not
// arrive in time. Runs headless with QT_QPA_PLATFORM=offscreen.

#include <QApplication>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <scrivio/ImageView.h>

namespace
{

struct Options {
    QString engineAddress;
    qint32 docId = 4711;
    int pages = 3;
    bool print = false;
    bool quit = false;
    int timeoutSeconds = 60;
};

bool parseOptions(const QStringList &args, Options &options)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--doc") && hasValue)
            options.docId = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--pages") && hasValue)
            options.pages = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--timeout") && hasValue)
            options.timeoutSeconds = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--print"))
            options.print = true;
        else if (arg == QLatin1String("--quit"))
            options.quit = true;
        else if (!arg.startsWith(QLatin1Char('-')) && options.engineAddress.isEmpty())
            options.engineAddress = arg;
        else
            ok = false;
        if (!ok)
            return false;
    }
    return !options.engineAddress.isEmpty() && options.docId > 0 && options.pages > 0 && options.timeoutSeconds > 0;
}

void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Options options;
    if (!parseOptions(QApplication::arguments(), options)) {
        std::fprintf(stderr,
            "Usage: minimal-host ENGINE_ADDRESS [--doc DOCID] [--pages N] [--print] [--quit] [--timeout SECONDS]\n");
        return 2;
    }

    QMainWindow window;
    auto *view = new scrivio::ImageView(&window);
    window.setCentralWidget(view);
    window.resize(900, 700);
    window.setWindowTitle(QStringLiteral("Minimal host"));

    // A new control initialises itself when it is first shown (or first asked to load); a put made
    // before that stays. Property puts: where the control finds its document server.
    view->setEngineAddress(options.engineAddress);

    int shown = 0;
    bool done = false;
    const auto finish = [&] {
        done = true;
        say(QStringLiteral("done: %1 page(s) shown").arg(shown));
        if (options.quit)
            QTimer::singleShot(0, &app, [] { QApplication::exit(0); });
    };

    // The next step runs once the control is idle (no answer outstanding: the page count may come
    // in after the first page); busyChanged(false) says so.
    bool stepDue = false;
    const auto nextStep = [&] {
        if (!stepDue || !view->isIdle())
            return;
        stepDue = false;
        if (shown < options.pages && shown < view->PageCount()) {
            // A put of the Page property moves to that page, fetching it when it is not held.
            view->setPage(view->Page() + 1);
        } else {
            // The toolbar's commands are actions a host can put in its own menus.
            if (options.print)
                view->commandAction(QStringLiteral("QUICKPRINT"))->trigger();
            finish();
        }
    };
    QObject::connect(view, &scrivio::ImageView::busyChanged, &window, [&](bool busy) {
        if (!busy)
            QTimer::singleShot(0, &window, nextStep);
    });
    QObject::connect(view, &scrivio::ImageView::pageCountChanged, &window, [&](qint32 count) {
        say(QStringLiteral("PageCount %1").arg(count));
    });

    // Events. PageChanged reports every page the control shows (and 0, 0 when it is cleared).
    QObject::connect(view, &scrivio::ImageView::PageChanged, &window, [&](qint32 docId, qint32 page) {
        say(QStringLiteral("PageChanged DocID=%1 Page=%2").arg(docId).arg(page));
        if (done || docId != options.docId || page != shown + 1)
            return;
        shown = page;
        stepDue = true;
        QTimer::singleShot(0, &window, nextStep);
    });
    // By-reference arguments: a handler connected directly may change them; setting CancelJob
    // stops the print job before anything is printed.
    QObject::connect(
        view,
        &scrivio::ImageView::PrintJobBegin,
        &window,
        [](qint16 pages, const QString &sData, bool &CancelJob) {
            CancelJob = true;
            say(QStringLiteral("PrintJobBegin Pages=%1 sData=%2: cancelled by the host").arg(pages).arg(sData));
        },
        Qt::DirectConnection);

    // The control may wait for the server inside a call (the first contact); a deadline that
    // passes there is remembered, as the event loop it ends is not the application's.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &app, [&] {
        if (done)
            return;
        timedOut = true;
        std::fprintf(
            stderr, "minimal-host: timed out after %d s with %d page(s) shown\n", options.timeoutSeconds, shown);
        QApplication::exit(1);
    });
    if (options.quit)
        deadline.start(options.timeoutSeconds * 1000);

    window.show();
    // Methods: load the document's first page.
    const qint32 status = view->LoadDocumentByDocID(options.docId, 1);
    if (timedOut)
        return 1;
    if (status != 0) {
        QVariant number;
        QVariant source;
        QVariant description;
        view->GetLastError(number, source, description);
        std::fprintf(stderr,
            "minimal-host: LoadDocumentByDocID failed: %d %s (%s)\n",
            number.toInt(),
            description.toString().toLocal8Bit().constData(),
            source.toString().toLocal8Bit().constData());
        return 1;
    }
    const int result = QApplication::exec();
    return timedOut ? 1 : result;
}
