/*
 * Asks the CUPS scheduler whether a queue can print and how a job ended, and turns a bad answer
 * into a sentence. The result of lastJobId, taken before a document is handed over, is the mark
 * that jobFailure needs afterwards to tell the new job from older ones. Nothing is kept between
 * calls.
 */
#include "CupsQueue.h"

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

} // namespace

QString CupsQueue::refusal(const QString &queue)
{
    const QByteArray name = queue.toLocal8Bit();
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return quoted(queue) + QStringLiteral("is not installed.");
    const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    // A destination without this option counts as accepting.
    const bool refuses = accepting && qstrcmp(accepting, "false") == 0;
    // The option text belongs to dest, so it has to be compared before this call frees it.
    cupsFreeDests(1, dest);
    return refuses ? quoted(queue) + QStringLiteral("is not accepting jobs.") : QString();
}

int CupsQueue::lastJobId(const QString &queue)
{
    const QByteArray name = queue.toLocal8Bit();
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ALL);
    int last = 0;
    for (int i = 0; i < n; ++i)
        last = std::max(last, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return last;
}

QString CupsQueue::jobFailure(const QString &queue, int afterJob)
{
    const QByteArray name = queue.toLocal8Bit();
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ALL);
    const cups_job_t *job = nullptr;
    for (int i = 0; i < n; ++i) {
        // Picks the newest job past the mark: with afterJob 12 and jobs 11, 13 and 14 it is 14.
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
    // job points into this array, so its state is read before the array goes.
    cupsFreeJobs(n, jobs);
    return failure;
}

} // namespace scrivio
