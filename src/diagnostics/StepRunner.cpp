#include "StepRunner.h"

#include "PlatformError.h"
#include "cErrObject.h"

namespace scrivio {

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
    for (;;) {
        try {
            step();
            return true;
        } catch (const PlatformError &error) {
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
                : mBox == Box::RetryCancel                   ? Prompter::Buttons::RetryCancel
                                                             : Prompter::Buttons::AbortRetryIgnore;
            const int answer = mPrompter ? mPrompter->ask(text, buttons, mIcon, mTitle) : Prompter::safeAnswer(buttons);
            if (answer == Prompter::Retry)
                continue;
            if (answer == Prompter::Ignore)
                return true;
            mEnded = true;
            mEndingAnswer = answer;
            return false;
        }
    }
}

} // namespace scrivio
