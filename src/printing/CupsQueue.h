#pragma once

#include <QString>

namespace scrivio
{

// What the CUPS scheduler says of a print queue and of the jobs handed to it. Qt hands a
// document to CUPS when the painter ends and reports nothing of what became of it, so the
// printer wrapper asks here before a document starts and after it ends. The texts name the
// queue, for the person to read.
class CupsQueue
{
public:
    // Empty when the queue exists and accepts jobs; otherwise why it cannot print.
    static QString refusal(const QString &queue);
    // The highest job number the queue has had (any state, any user); 0 for none.
    static int lastJobId(const QString &queue);
    // After a document was handed over: empty when the queue holds a job numbered above
    // afterJob that was neither cancelled nor aborted; otherwise what went wrong.
    static QString jobFailure(const QString &queue, int afterJob);
};

} // namespace scrivio
