#pragma once

#include <QList>
#include <QString>

#include <initializer_list>

namespace scrivio
{

// The person at the screen: a modal message box with a text, a button set, an icon and a title,
// answered with the button pressed. The viewer shows Qt message boxes (plain text only); tests
// and automation use ScriptedPrompter.
class Prompter
{
public:
    enum class Buttons { OK, RetryCancel, AbortRetryIgnore, YesNo, OKCancel, YesNoCancel };
    enum class Icon { None, Critical, Question, Exclamation, Information };
    // Button values as the platform numbers them.
    enum Answer { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

    virtual ~Prompter() = default;
    virtual int ask(const QString &text, Buttons buttons, Icon icon, const QString &title) = 0;

    // The answer given when nobody is there to press a button: Cancel, No, Abort, OK, in that order.
    static int safeAnswer(Buttons buttons);
    // Whether a box with these buttons can be answered with this button.
    static bool offers(Buttons buttons, int answer);
    static QString buttonsName(Buttons buttons);
    static QString answerName(int answer);
};

// Answers boxes from a queue and records every box it was asked. A box asked with the queue empty,
// or whose queued answer is not one of its buttons, gets the safe answer and is recorded as unexpected.
class ScriptedPrompter : public Prompter
{
public:
    struct Box {
        QString text;
        Buttons buttons;
        Icon icon;
        QString title;
        int answer;
        bool scripted;
    };

    void queue(int answer) { mAnswers.append(answer); }
    void queue(std::initializer_list<int> answers);
    int ask(const QString &text, Buttons buttons, Icon icon, const QString &title) override;

    const QList<Box> &boxes() const { return mBoxes; }
    // Boxes that found no queued answer.
    qsizetype unexpected() const;
    // Queued answers nobody asked for.
    qsizetype unused() const { return mAnswers.size(); }
    void clear();

private:
    QList<int> mAnswers;
    QList<Box> mBoxes;
};

} // namespace scrivio
