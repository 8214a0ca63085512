// Soak run of one control against the sample document server: many load / page / clear cycles,
// sampling open descriptors, the private temp folders, resident memory and threads after a
// warm-up and at the end, then the CPU a control uses while its initial contact waits on a server
// that accepts and never answers, ended with the cancel button.
// Run: build/dev/bench/scrivio_soak [--cycles N] [--idle-seconds S] [--in-process]
// Exit code 0 when every figure is flat, every step finished and no box was shown; 1 otherwise.
#include "DialogRunner.h"
#include "EventWait.h"
#include "ImageView_p.h"
#include "Prompter.h"
#include "SampleMaker.h"
#include "SampleServer.h"
#include "SoakProbe.h"
#include "SoakServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace scrivio;

namespace
{

constexpr int kStepDeadlineMs = 30000;
constexpr double kRssTolerance = 0.10;
constexpr double kIdleCpuLimitPercent = 1.0;

const qint32 kDocuments[] = {SampleMaker::kFivePageDocument,
    SampleMaker::kMixedDocument,
    SampleMaker::kMultiPageTiffDocument,
    SampleMaker::kLongDocument};

QString text(const char *s)
{
    return QString::fromLatin1(s);
}

// Runs the event loop until the condition holds; false when the deadline passes first.
bool waitFor(const std::function<bool()> &done, int deadlineMs = kStepDeadlineMs)
{
    QElapsedTimer deadline;
    deadline.start();
    while (!done()) {
        if (deadline.elapsed() > deadlineMs)
            return false;
        EventWait::yield();
    }
    return true;
}

QStringList stringList(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

// The page is the current one, its file is cached, the view holds an image and nothing is on its way.
bool pageShows(const ImageView &view, int page)
{
    if (!view.isIdle() || view.Page() != page)
        return false;
    const QJsonObject state = inside(view).automationState();
    if (stringList(state.value(QLatin1String("mPagePaths"))).value(page).isEmpty())
        return false;
    return state.value(QLatin1String("view")).toObject().value(QLatin1String("imageWidth")).toInt() > 0;
}

// Files in the control's page folder, without the folder's lock file.
QStringList pageFolderFiles(const ImageView &view)
{
    const QString folder = inside(view).automationState().value(QLatin1String("pageFolder")).toString();
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryList(QDir::Files);
}

class SoakRun
{
public:
    explicit SoakRun(const QString &engine)
        : mEngine(engine)
    {
        inside(mView).setPrompter(&mPrompter);
        mView.resize(700, 500);
        inside(mView).InitProperties();
        mView.setEngineAddress(mEngine);
        mView.show();
    }

    void cycle(int number)
    {
        mCycle = number;
        // A fresh script each cycle, so the record of shown dialogs does not grow with the run.
        auto dialogs = std::make_unique<ScriptedDialogRunner>();
        inside(mView).setDialogRunner(dialogs.get());
        mDialogs = std::move(dialogs);

        const qint32 doc = kDocuments[number % std::size(kDocuments)];
        mView.LoadDocumentByDocID(doc, 1, QString());
        if (step("load", 1)) {
            const int count = mView.PageCount();
            if (count >= 2) {
                inside(mView).tlbImage_ButtonClick(text("PAGENEXT"));
                step("next", 2);
                mView.setPage(count);
                step("last", count);
                inside(mView).tlbImage_ButtonClick(text("PAGEPREV"));
                step("previous", count - 1);
            }
            const int target = number % count + 1;
            mDialogs->queue(text("dlgGotoPage"), {{text("txtPageNumber"), QString::number(target)}}, text("cmdOK"));
            inside(mView).tlbImage_ButtonClick(text("PAGEGOTO"));
            step("go-to", target);
            if (mDialogs->unexpected() != 0 || mDialogs->unused() != 0)
                fail(QStringLiteral("the go-to dialog did not take its scripted answer"));
        }
        mView.Clear();
        if (!waitFor([&] { return mView.isIdle(); }))
            fail(QStringLiteral("Clear left requests pending"));
        const QStringList left = pageFolderFiles(mView);
        if (!left.isEmpty())
            fail(QStringLiteral("Clear left page files: ") + left.join(QStringLiteral(", ")));
        reportBoxes();
    }

    qsizetype failures() const { return mFailures; }

private:
    bool step(const char *name, int page)
    {
        if (waitFor([&] { return pageShows(mView, page); }))
            return true;
        const QJsonObject state = inside(mView).automationState();
        fail(QStringLiteral("%1 of page %2 did not finish within %3 ms (page %4 of %5, pending: %6)")
                 .arg(text(name))
                 .arg(page)
                 .arg(kStepDeadlineMs)
                 .arg(mView.Page())
                 .arg(mView.PageCount())
                 .arg(stringList(state.value(QLatin1String("mPendingRequests"))).join(QStringLiteral(", "))));
        return false;
    }

    void reportBoxes()
    {
        const QList<ScriptedPrompter::Box> &boxes = mPrompter.boxes();
        for (; mBoxesSeen < boxes.size(); ++mBoxesSeen)
            fail(QStringLiteral("a box was shown: ") + boxes[mBoxesSeen].text);
    }

    void fail(const QString &what)
    {
        ++mFailures;
        // The first failures tell the story; the rest only count.
        if (mFailures <= 20)
            std::printf("FAIL cycle %d: %s\n", mCycle, qPrintable(what));
        std::fflush(stdout);
    }

    QString mEngine;
    ScriptedPrompter mPrompter;
    std::unique_ptr<ScriptedDialogRunner> mDialogs;
    ImageView mView;
    int mCycle = 0;
    qsizetype mBoxesSeen = 0;
    qsizetype mFailures = 0;
};

void printSample(const bench::ProcessSample &s, const char *note)
{
    std::printf("%8d %6d %8d %8d %8d %12lld %10lld %10lld %8d  %s\n",
        s.cycle,
        s.fds,
        s.sockets,
        s.tempFolders,
        s.tempFiles,
        qlonglong(s.tempBytes),
        qlonglong(s.rssKb),
        qlonglong(s.heapKb),
        s.threads,
        note);
    std::fflush(stdout);
}

// Accepts connections and never answers them.
class HungServer : public QTcpServer
{
public:
    int accepted() const { return int(mSockets.size()); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setSocketDescriptor(descriptor);
        mSockets.push_back(std::move(socket));
    }

private:
    std::vector<std::unique_ptr<QTcpSocket>> mSockets;
};

// A fresh control makes its initial contact with the hung server; once the server holds the
// contact, the process's CPU time is measured over the idle period, then the cancel button ends
// the wait. Returns false when the wait spun or did not end.
bool hungServerRun(int idleSeconds)
{
    HungServer hung;
    if (!hung.listen(QHostAddress::LocalHost, 0)) {
        std::printf("FAIL hung server: cannot listen: %s\n", qPrintable(hung.errorString()));
        return false;
    }
    const QString address = QStringLiteral("http://127.0.0.1:%1/engine").arg(hung.serverPort());

    ScriptedPrompter prompter;
    ScriptedDialogRunner dialogs;
    ImageView view;
    inside(view).setPrompter(&prompter);
    inside(view).setDialogRunner(&dialogs);
    view.resize(700, 500);
    inside(view).InitProperties();
    view.show();

    enum class Phase { WaitingForContact, Measuring, Cancelled, Ended };
    Phase phase = Phase::WaitingForContact;
    QElapsedTimer wall;
    qint64 cpuStart = 0;
    double cpuPercent = -1;
    bool cancelEnabled = false;

    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &view, [&] {
        if (phase == Phase::WaitingForContact) {
            const QStringList pending
                = stringList(inside(view).automationState().value(QLatin1String("mPendingRequests")));
            if (hung.accepted() == 0 || !pending.contains(text("IC")))
                return;
            phase = Phase::Measuring;
            // Measured at a slow tick, so the watcher's own wake-ups cost next to nothing.
            watcher.setInterval(250);
            cpuStart = bench::processCpuMicroseconds();
            wall.start();
        } else if (phase == Phase::Measuring && wall.elapsed() >= qint64(idleSeconds) * 1000) {
            const qint64 cpu = bench::processCpuMicroseconds() - cpuStart;
            cpuPercent = 100.0 * double(cpu) / (double(wall.nsecsElapsed()) / 1000.0);
            phase = Phase::Cancelled;
            watcher.stop();
            QAction *cancel = view.commandAction(text("CANCEL"));
            cancelEnabled = cancel && cancel->isEnabled();
            inside(view).tlbImage_ButtonClick(text("CANCEL"));
        }
    });
    watcher.start(10);

    // Should the cancel button not end the wait, the end of the control does; should not even
    // that, the run stops here rather than hang.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, &view, [&] {
        std::printf("FAIL hung server: the wait did not end; ending the control\n");
        std::fflush(stdout);
        view.Terminate();
        QTimer::singleShot(10000, [] {
            std::printf("FAIL hung server: the wait did not end with the control either\n");
            std::fflush(stdout);
            std::_Exit(1);
        });
    });
    rescue.start(idleSeconds * 1000 + kStepDeadlineMs);

    QElapsedTimer total;
    total.start();
    view.LoadDocumentByDocID(SampleMaker::kFivePageDocument, 1, address);
    const bool returned = phase == Phase::Cancelled;
    const bool ended = waitFor([&] { return view.isIdle(); });
    rescue.stop();
    if (returned && ended)
        phase = Phase::Ended;

    std::printf("\nhung server: initial contact held by a server that accepts and never answers\n");
    if (cpuPercent >= 0)
        std::printf("CPU while waiting %8.3f %% of one core over %d s (limit %.0f %%)\n",
            cpuPercent,
            idleSeconds,
            kIdleCpuLimitPercent);
    else
        std::printf(
            "FAIL hung server: the wait ended before the measurement (after %lld ms)\n", qlonglong(total.elapsed()));
    std::printf("cancel button     %s; the load %s, %s\n",
        cancelEnabled ? "enabled" : "NOT enabled",
        returned ? "returned after the cancel" : "did NOT return after the cancel",
        ended ? "nothing left pending" : "requests LEFT pending");
    bool ok = cpuPercent >= 0 && cpuPercent < kIdleCpuLimitPercent && cancelEnabled && phase == Phase::Ended;
    for (const ScriptedPrompter::Box &box : prompter.boxes()) {
        std::printf("FAIL hung server: a box was shown: %s\n", qPrintable(box.text));
        ok = false;
    }
    return ok;
}

int argumentValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    bool ok = false;
    const int value = args[at + 1].toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.contains(text("--help"))) {
        std::printf("usage: scrivio_soak [--cycles N] [--idle-seconds S] [--in-process]\n");
        return 0;
    }
    const int cycles = argumentValue(args, text("--cycles"), 500);
    const int idleSeconds = argumentValue(args, text("--idle-seconds"), 5);
    // The warm-up goes at least once through every document, so that every decoder and cache
    // the documents need has been made before the first sample.
    const int warmUp = std::min(cycles, std::min(50, std::max(int(std::size(kDocuments)), cycles / 10)));

    // The server runs as a child process unless asked to share this one.
    const bool inProcess = args.contains(text("--in-process"));
    bench::SampleServer samples;
    bench::ChildServer child;
    QString error;
    const bool started = inProcess ? samples.start(&error) : child.start(text(SCRIVIO_DOCSERVER_PROGRAM), &error);
    if (!started) {
        std::fprintf(stderr, "samples: %s\n", qPrintable(error));
        return 1;
    }
    const QString engine = inProcess ? samples.engineUrl() : child.engineUrl();
    std::printf("document server %s at %s\n", inProcess ? "in this process" : "in a child process", qPrintable(engine));

    std::printf("%d load / next / last / previous / go-to / clear cycles over documents", cycles);
    for (qint32 doc : kDocuments)
        std::printf(" %d", doc);
    std::printf(", warm-up %d cycles\n\n", warmUp);
    std::printf("%8s %6s %8s %8s %8s %12s %10s %10s %8s\n",
        "cycle",
        "fds",
        "sockets",
        "folders",
        "files",
        "temp bytes",
        "RSS KB",
        "heap KB",
        "threads");

    QElapsedTimer timer;
    timer.start();
    bench::ProcessSample warm, last;
    qsizetype failures = 0;
    {
        SoakRun run(engine);
        printSample(bench::sampleProcess(0), "before the first cycle");
        for (int c = 1; c <= cycles; ++c) {
            run.cycle(c);
            if (c != warmUp && c != cycles && c % 50 != 0)
                continue;
            const bench::ProcessSample sample = bench::sampleProcess(c);
            if (c == warmUp)
                warm = sample;
            if (c == cycles)
                last = sample;
            printSample(sample, c == warmUp ? "warm-up" : c == cycles ? "end" : "");
        }
        failures = run.failures();
    }
    const double seconds = double(timer.elapsed()) / 1000.0;
    std::printf("\n%d cycles in %.1f s (%.1f ms a cycle)\n", cycles, seconds, seconds * 1000.0 / cycles);

    const double rssGrowth = warm.rssKb > 0 ? double(last.rssKb - warm.rssKb) / double(warm.rssKb) : 0.0;
    // Sockets come and go with the connections Qt keeps alive to the server (at most six per
    // host, both ends when the server shares this process, plus its listening socket); every
    // other descriptor must be the same as after the warm-up.
    const int socketLimit = inProcess ? 1 + 2 * 6 : 6;
    const bool fdsFlat = last.fds - last.sockets == warm.fds - warm.sockets && last.sockets <= socketLimit;
    const bool tempFlat
        = last.tempFiles == warm.tempFiles && last.tempFolders == warm.tempFolders && last.tempBytes == warm.tempBytes;
    const bool rssFlat = rssGrowth <= kRssTolerance;
    std::printf("descriptors       %s (%d after warm-up, %d at the end; sockets %d and %d, at most %d)\n",
        fdsFlat ? "flat" : "GREW",
        warm.fds,
        last.fds,
        warm.sockets,
        last.sockets,
        socketLimit);
    std::printf("temp folder       %s (%d files after warm-up, %d at the end)\n",
        tempFlat ? "flat" : "GREW",
        warm.tempFiles,
        last.tempFiles);
    std::printf("resident memory   %s (%+.1f %% from warm-up, limit %+.0f %%)\n",
        rssFlat ? "flat" : "GREW",
        rssGrowth * 100.0,
        kRssTolerance * 100.0);
    std::printf("threads           %d after warm-up, %d at the end\n", warm.threads, last.threads);
    std::printf("failed steps      %lld\n", qlonglong(failures));

    const bool idleOk = hungServerRun(idleSeconds);

    const bool ok = fdsFlat && tempFlat && rssFlat && failures == 0 && idleOk;
    std::printf("\nverdict           %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
