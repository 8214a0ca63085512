// Prints through a real CUPS queue: a cups-pdf queue on a scheduler this test starts itself.
// The queue exists only while the test runs and is never the system default; the test runs
// serially in its own executable so the other printing tests never see it.
#include "../road/RoadFixture.h"
#include "ImageView_p.h"
#include "PdfReadBack.h"
#include "WaitUntil.h"
#include "cPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace scrivio;
using namespace scrivio::test;

namespace
{

const QStringList kToolPath {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")};

QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name, kToolPath);
}

// Runs a CUPS command-line tool; its exit code, -1 when it could not run.
int runTool(const QString &name, const QStringList &args, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool(name), args);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool schedulerRunning()
{
    QString out;
    return runTool(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &out) == 0
        && out.contains(QLatin1String("scheduler is running"));
}

// The folders cups-pdf writes the current user's jobs into: its "Out" setting with ${HOME}
// expanded, and the folder of anonymous jobs.
QStringList cupsPdfFolders()
{
    const passwd *pw = getpwuid(getuid());
    const QString home = pw ? QString::fromLocal8Bit(pw->pw_dir) : QDir::homePath();
    QString out = QStringLiteral("${HOME}/PDF");
    QString anonymous = QStringLiteral("/var/spool/cups-pdf/ANONYMOUS");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        const QRegularExpression setting(QStringLiteral("^\\s*(Out|AnonDirName)\\s+(\\S+)"));
        for (const QString &line : QString::fromLocal8Bit(conf.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = setting.match(line);
            if (m.hasMatch())
                (m.captured(1) == QLatin1String("Out") ? out : anonymous) = m.captured(2);
        }
    }
    out.replace(QLatin1String("${HOME}"), home);
    out.replace(QLatin1String("${USER}"), QString::fromLocal8Bit(pw ? pw->pw_name : ""));
    return {out, anonymous};
}

QSet<QString> pdfFilesIn(const QStringList &folders)
{
    QSet<QString> files;
    for (const QString &folder : folders)
        for (const QFileInfo &info : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
            files.insert(info.absoluteFilePath());
    return files;
}

class CupsQueueTest : public RoadFixture
{
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        if (tool(QStringLiteral("cupsd")).isEmpty() || tool(QStringLiteral("lpadmin")).isEmpty()
            || tool(QStringLiteral("lpstat")).isEmpty())
            GTEST_SKIP() << "CUPS is not installed (packages cups and printer-driver-cups-pdf)";
        if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
            GTEST_SKIP() << "the cups-pdf backend is not installed (package printer-driver-cups-pdf)";
        if (!schedulerRunning()) {
            mDaemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            mDaemon.start(tool(QStringLiteral("cupsd")), {QStringLiteral("-f")});
            if (!mDaemon.waitForStarted(10000))
                GTEST_SKIP() << "cupsd could not be started: " << mDaemon.errorString().toStdString();
            // cupsd -f stays in the foreground; it has failed if it ends before it answers.
            if (!waitUntil([this] { return mDaemon.state() != QProcess::Running || schedulerRunning(); }, 60000)
                || mDaemon.state() != QProcess::Running)
                GTEST_SKIP() << "cupsd did not come up (exit code " << mDaemon.exitCode() << ")";
        }
        mQueue = QStringLiteral("scrivio_test_%1").arg(QCoreApplication::applicationPid());
        QString out;
        ASSERT_EQ(runTool(QStringLiteral("lpadmin"),
                      {QStringLiteral("-p"),
                          mQueue,
                          QStringLiteral("-v"),
                          QStringLiteral("cups-pdf:/"),
                          QStringLiteral("-E"),
                          QStringLiteral("-m"),
                          QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_opt.ppd")},
                      &out),
            0)
            << out.toStdString();
        mQueueAdded = true;
    }

    void TearDown() override
    {
        cPrinter::ResetCurrentPrinter();
        if (mQueueAdded)
            runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), mQueue});
        if (mDaemon.state() != QProcess::NotRunning) {
            mDaemon.terminate();
            if (!mDaemon.waitForFinished(30000)) {
                mDaemon.kill();
                mDaemon.waitForFinished(10000);
            }
        }
        RoadFixture::TearDown();
    }

    QProcess mDaemon;
    QString mQueue;
    bool mQueueAdded = false;
};

TEST_F(CupsQueueTest, DocumentArrivesAsPdfWithItsPages)
{
    // The queue is installed but not the default: it is chosen by name, as the container's
    // printer option does.
    ASSERT_TRUE(waitUntil([this] { return cPrinter::UsePrinterOption(mQueue); }, 30000))
        << "the new queue is not among the installed printers";
    ASSERT_EQ(cPrinter::CurrentPrinter().deviceName, mQueue);

    const QStringList folders = cupsPdfFolders();
    const QSet<QString> before = pdfFilesIn(folders);

    constexpr int kPages = 3;
    {
        cPrinter printer;
        ASSERT_NE(printer.hDC(), 0);
        ASSERT_GT(printer.Start_Doc(QStringLiteral("Scrivio queue test")), 0);
        for (int page = 1; page <= kPages; ++page) {
            ASSERT_GT(printer.Start_Page(), 0);
            printer.Text_Out(QStringLiteral("Queue page %1").arg(page), 100, 100);
            ASSERT_GT(printer.End_Page(), 0);
        }
        ASSERT_GT(printer.End_Doc(), 0);
        EXPECT_TRUE(printer.outputFile().isEmpty()) << "a queue job must not go to the PDF printer";
    }

    // cups-pdf writes the file when the job has been processed; wait for one that poppler can read.
    QString arrived;
    const bool done = waitUntil(
        [&] {
            for (const QString &file : pdfFilesIn(folders) - before) {
                if (pdfPageCount(file) > 0) {
                    arrived = file;
                    return true;
                }
            }
            return false;
        },
        120000);
    QString jobs;
    runTool(
        QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), mQueue}, &jobs);
    ASSERT_TRUE(done) << "no PDF arrived in " << folders.join(QLatin1String(", ")).toStdString()
                      << "; jobs: " << jobs.toStdString();
    EXPECT_EQ(pdfPageCount(arrived), kPages);
    // cups-pdf rewrites the job with Ghostscript (which also re-encodes the text), so the file
    // is the queue's output, not the document Qt handed over.
    EXPECT_TRUE(pdfInfo(arrived, QStringLiteral("Producer")).contains(QLatin1String("Ghostscript")))
        << pdfInfo(arrived, QStringLiteral("Producer")).toStdString();
    QFile::remove(arrived);
}

// A queue chosen for printing that then refuses jobs, or is removed, prints nothing: the person
// is told of a printer error naming the queue, and the host hears of no finished job.
TEST_F(CupsQueueTest, QueueThatRefusesOrIsGoneIsAPrinterErrorAndNoFinishedJob)
{
    ASSERT_TRUE(waitUntil([this] { return cPrinter::UsePrinterOption(mQueue); }, 30000));
    startServer();
    const std::unique_ptr<ImageView> view = makeControl();
    ASSERT_EQ(view->LoadDocumentByDocID(4711, 2, engineUrl()), 0);
    ASSERT_TRUE(waitIdle(*view));
    QStringList events;
    QObject::connect(view.get(), &ImageView::PrintJobFinish, view.get(), [&](qint16 pages, const QString &) {
        events << QStringLiteral("Finish %1").arg(pages);
    });
    struct Case {
        const char *name;
        QString tool;
        QStringList args;
        const char *why;
    } cases[] = {
        {"refusing jobs", QStringLiteral("cupsreject"), {mQueue}, "is not accepting jobs."},
        {"removed", QStringLiteral("lpadmin"), {QStringLiteral("-x"), mQueue}, "is not installed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runTool(c.tool, c.args), 0);
        events.clear();
        prompter.clear();
        prompter.queue(Prompter::OK);
        inside(view).tlbImage_ButtonClick(QStringLiteral("QUICKPRINT"));
        ASSERT_TRUE(waitIdle(*view));
        EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(',')).toStdString();
        ASSERT_EQ(prompter.boxes().size(), 1);
        const QString text = prompter.boxes().first().text;
        EXPECT_TRUE(text.contains(
            QStringLiteral("Printer error: The printer \"") + mQueue + QStringLiteral("\" ") + QLatin1String(c.why)))
            << text.toStdString();
    }
}

} // namespace
