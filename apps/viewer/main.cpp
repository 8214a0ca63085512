#include "AppInfo.h"
#include "Automation.h"
#include "AutomationPrompter.h"
#include "DialogRunner.h"
#include "ImageView_p.h"
#include "PlatformError.h"
#include "PngSnapshot.h"
#include "StdinReader.h"
#include "Viewer.h"
#include "ViewerOptions.h"
#include "cPrinter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace scrivio;

namespace
{

constexpr int kHeadlessIdleMs = 120000;
constexpr int kHeadlessPollMs = 50;

void printErr(const QString &text)
{
    std::fprintf(stderr, "scrivio-viewer: %s\n", text.toLocal8Bit().constData());
}

QString describe(const PlatformError &e)
{
    return QStringLiteral("error %1%2: %3")
        .arg(e.number())
        .arg(e.source().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.source()))
        .arg(e.description());
}

// The automation's own channel: standard output as it was at the start. Standard output itself
// then goes to standard error, so nothing else printed can break the JSON lines.
int gAutomationOut = STDOUT_FILENO;

void takeStandardOutput()
{
    std::fflush(stdout);
    // A reader that went away makes writes fail instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    const int saved = ::dup(STDOUT_FILENO);
    if (saved < 0)
        return;
    gAutomationOut = saved;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void writeLine(const QByteArray &line)
{
    QByteArray data = line;
    data.append('\n');
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(gAutomationOut, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

// SIGTERM and SIGINT end the viewer as a close of its window does: the handler only writes the
// signal's number into a pipe, and the event loop reads it.
int gSignalPipe[2] = {-1, -1};

void onEndSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

bool catchEndSignals()
{
    if (::pipe(gSignalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool wantsHeadless(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--headless") == 0 || qstrcmp(argv[i], "-headless") == 0
            || qstrcmp(argv[i], "--typelib") == 0 || qstrcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

} // namespace

// The container program: see ViewerOptions.h for the command line and Automation.h for the
// JSON-lines interface.
int main(int argc, char **argv)
{
    if (wantsHeadless(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::title());

    QString error;
    bool help = false;
    const auto options = ViewerOptions::parse(QApplication::arguments(), error, help);
    if (help) {
        std::fputs(ViewerOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!options) {
        printErr(error);
        std::fputs(ViewerOptions::usage().toLocal8Bit().constData(), stderr);
        return 2;
    }
    if (options->version) {
        std::printf("scrivio-viewer %s\n", AppInfo::versionText().toLatin1().constData());
        return 0;
    }
    if (options->typelib) {
        std::fputs(ImageView::typeLibrary().toJson(QJsonDocument::Indented).constData(), stdout);
        return 0;
    }

    if (!options->printerPdf.isEmpty()) {
        // The control's print jobs write this file (the PDF printer becomes the current printer).
        QString reason;
        if (!cPrinter::UsePrinterOption(QStringLiteral("pdf:") + options->printerPdf, &reason)) {
            printErr(reason);
            return 2;
        }
    }

    Viewer viewer(*options);
    ImageView &control = viewer.control();
    int exitCode = 0;
    auto finish = [&viewer, &exitCode] {
        QString message;
        if (!viewer.finish(&message)) {
            printErr(message);
            exitCode = 1;
        }
    };

    // Nobody answers boxes and dialogs in automation and headless runs: the queued answers do,
    // or the safe answer.
    std::unique_ptr<Automation> automation;
    AutomationPrompter headlessPrompter;
    ScriptedDialogRunner headlessDialogs;
    std::unique_ptr<StdinReader> reader;
    if (options->automation) {
        takeStandardOutput();
        Automation::Hooks hooks;
        hooks.isIdle = [&control] { return control.isIdle(); };
        hooks.state = [&control] { return inside(control).automationState(); };
        hooks.containerState = [&viewer] { return viewer.containerState(); };
        hooks.quit = finish;
        hooks.events = Viewer::hostEvents();
        automation = std::make_unique<Automation>(control, &viewer.window(), std::move(hooks));
        inside(control).setPrompter(&automation->prompter());
        inside(control).setDialogRunner(&automation->dialogRunner());
        QObject::connect(automation.get(), &Automation::output, &writeLine);
        QObject::connect(&control, &ImageView::busyChanged, automation.get(), &Automation::idleMayHaveChanged);
        QObject::connect(automation.get(), &Automation::quitRequested, &app, [&exitCode](int code) {
            QCoreApplication::exit(exitCode ? exitCode : code);
        });
    } else if (options->headless) {
        headlessPrompter.setObserver([](const ScriptedPrompter::Box &box) {
            printErr(QStringLiteral("message box '%1' answered %2").arg(box.text, Prompter::answerName(box.answer)));
        });
        headlessDialogs.setObserver([](const ScriptedDialogRunner::Shown &shown, bool closed) {
            if (closed)
                printErr(QStringLiteral("dialog %1 closed as cancelled").arg(shown.name));
        });
        inside(control).setPrompter(&headlessPrompter);
        inside(control).setDialogRunner(&headlessDialogs);
    }

    try {
        viewer.start();
    } catch (const PlatformError &e) {
        printErr(describe(e));
        return 2;
    }
    if (!options->printerPdf.isEmpty() && !options->automation)
        printErr(QStringLiteral("printer: PDF file %1").arg(options->printerPdf));

    // Nobody sees a headless window before its snapshot: it paints nothing until then, and the
    // snapshot paints it whole.
    if (options->headless && !options->automation)
        viewer.window().setUpdatesEnabled(false);
    viewer.window().show();

    // A signal to end: the window closes (the bag and settings are written, the control ends and
    // its private folder goes), then the program exits as after a close.
    std::unique_ptr<QSocketNotifier> endSignals;
    if (catchEndSignals()) {
        endSignals = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(endSignals.get(), &QSocketNotifier::activated, &app, [&] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(gSignalPipe[0], &byte, 1);
            endSignals->setEnabled(false);
            viewer.window().close();
            finish();
            QCoreApplication::exit(exitCode);
        });
    }

    if (options->automation) {
        reader = std::make_unique<StdinReader>(STDIN_FILENO);
        QObject::connect(reader.get(), &StdinReader::lineReceived, automation.get(), &Automation::handleLine);
        QObject::connect(automation.get(), &Automation::waitingChanged, reader.get(), &StdinReader::setHeld);
        // End of input ends the program as quit does.
        QObject::connect(reader.get(), &StdinReader::finished, &app, [&] {
            finish();
            QCoreApplication::exit(exitCode);
        });
        QTimer::singleShot(0, &control, [&viewer] { viewer.load(); });
    } else if (options->headless) {
        QTimer::singleShot(0, &control, [&] {
            viewer.load();
            // Idle is heard from busyChanged; a slow poll stands behind it. Once idle, the events
            // already posted run before the picture is taken, and when they started work again
            // the wait goes on.
            auto *poll = new QTimer(&control);
            const QDeadlineTimer deadline(kHeadlessIdleMs);
            const auto taken = std::make_shared<bool>(false);
            const auto check = [&, poll, deadline, taken] {
                if (*taken || (!control.isIdle() && !deadline.hasExpired()))
                    return;
                *taken = true;
                poll->stop();
                QTimer::singleShot(0, &control, [&, poll, deadline, taken] {
                    if (!control.isIdle() && !deadline.hasExpired()) {
                        *taken = false;
                        poll->start();
                        return;
                    }
                    if (!control.isIdle()) {
                        printErr(QStringLiteral("the control did not become idle within %1 ms").arg(kHeadlessIdleMs));
                        exitCode = 1;
                    }
                    viewer.window().setUpdatesEnabled(true);
                    QString why;
                    if (!options->snapshotPath.isEmpty()
                        && !PngSnapshot::write(control.grab().toImage(), options->snapshotPath, &why)) {
                        printErr(QStringLiteral("cannot write %1: %2").arg(options->snapshotPath, why));
                        exitCode = 1;
                    }
                    finish();
                    QCoreApplication::exit(exitCode);
                });
            };
            QObject::connect(&control, &ImageView::busyChanged, poll, check);
            QObject::connect(poll, &QTimer::timeout, poll, check);
            poll->start(kHeadlessPollMs);
            check();
        });
    } else {
        // Started without a document (as from the desktop entry): ask for one at once.
        QTimer::singleShot(0, &control, [&viewer, &options] {
            if (options->loadDocID)
                viewer.load();
            else
                viewer.openDocument();
        });
    }

    const int loopCode = app.exec();
    finish();
    return exitCode ? exitCode : loopCode;
}
