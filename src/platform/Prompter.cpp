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
    static const char *const names[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    return answer >= 1 && answer <= 7 ? QString::fromLatin1(names[answer]) : QString::number(answer);
}

void ScriptedPrompter::queue(std::initializer_list<int> answers)
{
    for (int a : answers)
        mAnswers.append(a);
}

int ScriptedPrompter::ask(const QString &text, Buttons buttons, Icon icon, const QString &title)
{
    const bool scripted = !mAnswers.isEmpty();
    const int answer = scripted ? mAnswers.takeFirst() : safeAnswer(buttons);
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
    mAnswers.clear();
    mBoxes.clear();
}

} // namespace scrivio
