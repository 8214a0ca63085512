/*
 * Holds the rules for which buttons a box has and which answer stands in when nobody presses one,
 * plus a prompter that answers from a queue. ask() takes the next queued answer, checks it with
 * offers(), falls back to safeAnswer() and records the box either way. unexpected() later counts
 * the recorded boxes that got the fallback.
 */
#include "Prompter.h"

namespace scrivio
{

int Prompter::safeAnswer(Buttons buttons)
{
    switch (buttons) {
    case Buttons::RetryCancel:
    case Buttons::OKCancel:
    case Buttons::YesNoCancel:
        return Cancel;
    case Buttons::YesNo:
        return No;
    case Buttons::AbortRetryIgnore:
        return Abort;
    case Buttons::OK:
        break;
    }
    return OK;
}

QString Prompter::buttonsName(Buttons buttons)
{
    switch (buttons) {
    case Buttons::OK:
        return QStringLiteral("OK");
    case Buttons::RetryCancel:
        return QStringLiteral("RetryCancel");
    case Buttons::AbortRetryIgnore:
        return QStringLiteral("AbortRetryIgnore");
    case Buttons::YesNo:
        return QStringLiteral("YesNo");
    case Buttons::OKCancel:
        return QStringLiteral("OKCancel");
    case Buttons::YesNoCancel:
        return QStringLiteral("YesNoCancel");
    }
    return {};
}

QString Prompter::answerName(int answer)
{
    // The empty first entry lines the index up with the Answer values, which start at 1. Numbers
    // outside 1 to 7 come back as digits, so 8 gives "8".
    static const char *const names[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    return answer >= 1 && answer <= 7 ? QString::fromLatin1(names[answer]) : QString::number(answer);
}

void ScriptedPrompter::queue(std::initializer_list<int> answers)
{
    // New answers go behind those still waiting, and ask() takes them from the front.
    for (int a : answers)
        mAnswers.append(a);
}

bool Prompter::offers(Buttons buttons, int answer)
{
    switch (buttons) {
    case Buttons::OK:
        return answer == OK;
    case Buttons::RetryCancel:
        return answer == Retry || answer == Cancel;
    case Buttons::AbortRetryIgnore:
        return answer == Abort || answer == Retry || answer == Ignore;
    case Buttons::YesNo:
        return answer == Yes || answer == No;
    case Buttons::OKCancel:
        return answer == OK || answer == Cancel;
    case Buttons::YesNoCancel:
        return answer == Yes || answer == No || answer == Cancel;
    }
    return false;
}

int ScriptedPrompter::ask(const QString &text, Buttons buttons, Icon icon, const QString &title)
{
    bool scripted = !mAnswers.isEmpty();
    int answer = scripted ? mAnswers.takeFirst() : safeAnswer(buttons);
    // Nobody could press a button the box does not have: a queued answer that is not one of them
    // is used up, the box counts as unexpected and gets the safe answer.
    if (scripted && !offers(buttons, answer)) {
        // With Yes (6) queued for an OKCancel box, the 6 is already gone from the queue, the
        // caller gets Cancel (2) and the box is recorded with scripted false.
        scripted = false;
        answer = safeAnswer(buttons);
    }
    mBoxes.append({text, buttons, icon, title, answer, scripted});
    return answer;
}

qsizetype ScriptedPrompter::unexpected() const
{
    qsizetype n = 0;
    for (const Box &b : mBoxes)
        n += b.scripted ? 0 : 1;
    return n;
}

void ScriptedPrompter::clear()
{
    // Leftover answers must go along with the records, or they would answer the first boxes of the
    // next run.
    mAnswers.clear();
    mBoxes.clear();
}

} // namespace scrivio
