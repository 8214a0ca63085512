/*
 * Asks the CUPS scheduler, through functions looked up in libcups at run time, whether a queue can
 * print and how a document sent to it fared. The caller takes lastJobId before the document and
 * hands that number to jobFailure afterwards, which judges only jobs numbered above it. All three
 * queries share one table of function pointers, filled on first use. Without the library, refusal
 * and jobFailure return a text and lastJobId returns 0.
 */
#include "CupsQueue.h"

#include <QLibrary>

#include <algorithm>
#include <cups/cups.h>

namespace scrivio
{

namespace
{

    QString quoted(const QString &queue)
    {
        return QStringLiteral("The printer \"") + queue + QStringLiteral("\" ");
    }

    // The scheduler's client library, opened when a queue is first asked about rather than linked:
    // loading it (and the dozen libraries it needs) would cost every start of every program that
    // holds the control, most of which never print. Qt's own print support loads it as well.
    struct CupsCalls {
        // The types come from the CUPS header, but decltype does not call the functions, so
        // nothing here has to be linked against libcups.
        decltype(&cupsGetNamedDest) getNamedDest = nullptr;
        decltype(&cupsGetOption) getOption = nullptr;
        decltype(&cupsFreeDests) freeDests = nullptr;
        decltype(&cupsGetJobs2) getJobs2 = nullptr;
        decltype(&cupsFreeJobs) freeJobs = nullptr;

        // All or nothing: with one symbol missing, the library counts as absent and no null
        // pointer is called.
        bool available() const { return getNamedDest && getOption && freeDests && getJobs2 && freeJobs; }
    };

    template <typename Function> void resolve(QLibrary &library, const char *name, Function &function)
    {
        function = reinterpret_cast<Function>(library.resolve(name));
    }

    // Calls on the UI thread only, as the printer wrapper makes them. The library stays loaded.
    const CupsCalls &cups()
    {
        // Filled once; a failed load is remembered too and not tried again while the program runs.
        static const CupsCalls calls = [] {
            CupsCalls c;
            // Version 2 asks for libcups.so.2. Destroying a QLibrary does not unload it, so the
            // pointers outlive this local.
            QLibrary library(QStringLiteral("cups"), 2);
            if (!library.load())
                return c;
            resolve(library, "cupsGetNamedDest", c.getNamedDest);
            resolve(library, "cupsGetOption", c.getOption);
            resolve(library, "cupsFreeDests", c.freeDests);
            resolve(library, "cupsGetJobs2", c.getJobs2);
            resolve(library, "cupsFreeJobs", c.freeJobs);
            return c;
        }();
        return calls;
    }

} // namespace

QString CupsQueue::refusal(const QString &queue)
{
    const CupsCalls &c = cups();
    if (!c.available())
        return quoted(queue) + QStringLiteral("cannot be reached: the printing system's library (libcups) is missing.");
    const QByteArray name = queue.toLocal8Bit();
    cups_dest_t *dest = c.getNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return quoted(queue) + QStringLiteral("is not installed.");
    // The option's text belongs to dest, so it is compared before freeDests. A missing option
    // counts as accepting.
    const char *accepting = c.getOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool refuses = accepting && qstrcmp(accepting, "false") == 0;
    c.freeDests(1, dest);
    return refuses ? quoted(queue) + QStringLiteral("is not accepting jobs.") : QString();
}

int CupsQueue::lastJobId(const QString &queue)
{
    const CupsCalls &c = cups();
    if (!c.available())
        return 0;
    const QByteArray name = queue.toLocal8Bit();
    cups_job_t *jobs = nullptr;
    // The 0 asks for every user's jobs, and ALL includes finished ones. On an error n is -1, the
    // loop does not run and the result is 0.
    const int n = c.getJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ALL);
    int last = 0;
    for (int i = 0; i < n; ++i)
        last = std::max(last, jobs[i].id);
    c.freeJobs(n, jobs);
    return last;
}

QString CupsQueue::jobFailure(const QString &queue, int afterJob)
{
    const CupsCalls &c = cups();
    if (!c.available())
        return quoted(queue) + QStringLiteral("cannot be reached: the printing system's library (libcups) is missing.");
    const QByteArray name = queue.toLocal8Bit();
    cups_job_t *jobs = nullptr;
    const int n = c.getJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ALL);
    const cups_job_t *job = nullptr;
    for (int i = 0; i < n; ++i) {
        // The highest number above afterJob wins: after 41, with jobs 40, 42 and 43, job 43 is
        // judged.
        if (jobs[i].id > afterJob && (!job || jobs[i].id > job->id))
            job = &jobs[i];
    }
    QString failure;
    if (!job)
        failure = quoted(queue) + QStringLiteral("did not take the job.");
    else if (job->state == IPP_JSTATE_CANCELED)
        failure = quoted(queue) + QStringLiteral("cancelled the job.");
    else if (job->state == IPP_JSTATE_ABORTED)
        failure = quoted(queue) + QStringLiteral("could not print the job.");
    // job points into this array, so the text is made before the array is freed.
    c.freeJobs(n, jobs);
    return failure;
}

} // namespace scrivio
