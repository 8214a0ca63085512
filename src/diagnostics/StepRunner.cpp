#include "StepRunner.h"

#include "PlatformError.h"
#include "cErrObject.h"

#include <new>
#include <optional>

namespace scrivio
{

StepRunner::StepRunner(cErrObject &errors, Prompter *prompter, QString procedureName, Box box)
    : mErrors(errors)
    , mPrompter(prompter)
    , mProcedureName(std::move(procedureName))
    , mBox(box)
{
}

bool StepRunner::operator()(const std::function<void()> &step)
{
    if (mEnded)
        return false;
    // A step that succeeds on Retry has recovered: the result goes back to what it was before it.
    const qint32 before = mResult;
    for (;;) {
        std::optional<PlatformError> failure;
        try {
            step();
            mResult = before;
            return true;
        } catch (const PlatformError &error) {
            failure = error;
        } catch (const std::bad_alloc &) {
            failure = PlatformError::standard(err::kOutOfMemory);
        } catch (const std::exception &e) {
            // Not one of ours (a library threw): still handled here, as the platform's internal error.
            failure = PlatformError(err::kInternal,
                PlatformError::standardText(err::kInternal) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
        }
        const PlatformError &error = *failure;
        mResult = mErrors.Push(error, mProcedureName, true);
        if (mOnError)
            mOnError(error);
        if (mBox == Box::Status) {
            mEnded = true;
            return false;
        }
        if (mBox == Box::Continue)
            return true;

        const QString text = mMessage ? mMessage(error) : mErrors.LongErrStr();
        const Prompter::Buttons buttons = mBox == Box::OK ? Prompter::Buttons::OK
            : mBox == Box::RetryCancel                    ? Prompter::Buttons::RetryCancel
                                                          : Prompter::Buttons::AbortRetryIgnore;
        const int answer = mPrompter ? mPrompter->ask(text, buttons, mIcon, mTitle) : Prompter::safeAnswer(buttons);
        // Only the buttons the box has mean anything; any other answer ends the procedure.
        if (answer == Prompter::Retry && mBox != Box::OK)
            continue;
        if (answer == Prompter::Ignore && mBox == Box::AbortRetryIgnore)
            return true;
        mEnded = true;
        mEndingAnswer = answer;
        return false;
    }
}

} // namespace scrivio
