#pragma once

#include "Prompter.h"

#include <QString>

#include <functional>

namespace scrivio
{

class PlatformError;
class cErrObject;

// Runs the steps of one procedure under its error handler. A step that throws PlatformError is
// recorded with Push (procedure name, log flag set), then handled as the procedure's box says:
//   Box::Status            no box; the procedure ends and returns the number (result()).
//   Box::Continue          no box; the next step runs (the error stays recorded).
//   Box::OK                an OK box; the procedure ends.
//   Box::RetryCancel       Retry runs the failed step again; Cancel ends.
//   Box::AbortRetryIgnore  Retry runs the failed step again; Ignore goes on with the next step; Abort ends.
// Once ended, further steps are skipped. The box text is the error object's LongErrStr unless
// a message function is set. A step that throws any other std::exception is handled the same way,
// as error 7 (out of memory) for std::bad_alloc and error 51 (internal error) otherwise, so that
// no exception leaves the procedure. Without a prompter a box gets its safe answer.
//
//   StepRunner run(errs, prompter, "cLeadImageFunctions.LoadImage", StepRunner::Box::Status);
//   run([&] { ... }) && run([&] { ... });
//   return run.result();
class StepRunner
{
public:
    enum class Box { Status, Continue, OK, RetryCancel, AbortRetryIgnore };

    StepRunner(cErrObject &errors, Prompter *prompter, QString procedureName, Box box);

    // Runs one step; true while the procedure goes on.
    bool operator()(const std::function<void()> &step);
    bool run(const std::function<void()> &step) { return (*this)(step); }

    void setMessage(std::function<QString(const PlatformError &)> message) { mMessage = std::move(message); }
    void setTitle(QString title) { mTitle = std::move(title); }
    void setIcon(Prompter::Icon icon) { mIcon = icon; }
    // Called after Push and before the box, e.g. to add extra data lines.
    void setOnError(std::function<void(const PlatformError &)> onError) { mOnError = std::move(onError); }

    bool ended() const { return mEnded; }
    // 0, or the number of the last error recorded that was not recovered by a successful Retry
    // (the error object keeps the recorded error either way).
    qint32 result() const { return mResult; }
    // The button that ended the procedure (0 when none did).
    int endingAnswer() const { return mEndingAnswer; }

private:
    cErrObject &mErrors;
    Prompter *mPrompter;
    QString mProcedureName;
    Box mBox;
    QString mTitle;
    Prompter::Icon mIcon = Prompter::Icon::Critical;
    std::function<QString(const PlatformError &)> mMessage;
    std::function<void(const PlatformError &)> mOnError;
    bool mEnded = false;
    qint32 mResult = 0;
    int mEndingAnswer = 0;
};

} // namespace scrivio
