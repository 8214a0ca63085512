#include "Prompter.h"

#include <gtest/gtest.h>

using namespace scrivio;

TEST(ScriptedPrompter, AnswersFromTheQueueAndRecordsEveryBox)
{
    ScriptedPrompter person;
    person.queue({Prompter::Retry, Prompter::No, Prompter::Retry});
    EXPECT_EQ(person.ask(
                  QStringLiteral("one"), Prompter::Buttons::RetryCancel, Prompter::Icon::Critical, QStringLiteral("T")),
        Prompter::Retry);
    EXPECT_EQ(
        person.ask(QStringLiteral("two"), Prompter::Buttons::YesNo, Prompter::Icon::Question, QString()), Prompter::No);
    // Retry is not a button of an OK box: the answer is used up and the box counts as unexpected.
    EXPECT_EQ(
        person.ask(QStringLiteral("three"), Prompter::Buttons::OK, Prompter::Icon::None, QString()), Prompter::OK);
    // Queue empty: the safe answer, and the box counts as unexpected.
    EXPECT_EQ(person.ask(QStringLiteral("four"), Prompter::Buttons::AbortRetryIgnore, Prompter::Icon::None, QString()),
        Prompter::Abort);
    // Boxes that got a fallback answer are recorded too.
    ASSERT_EQ(person.boxes().size(), 4);
    EXPECT_EQ(person.boxes()[0].text, QStringLiteral("one"));
    EXPECT_EQ(person.boxes()[0].title, QStringLiteral("T"));
    EXPECT_EQ(person.boxes()[0].icon, Prompter::Icon::Critical);
    EXPECT_EQ(person.boxes()[1].buttons, Prompter::Buttons::YesNo);
    // Boxes three and four count. Nothing is left over, because the unsuitable Retry was taken
    // from the queue as well.
    EXPECT_EQ(person.unexpected(), 2);
    EXPECT_EQ(person.unused(), 0);
    person.queue(Prompter::OK);
    EXPECT_EQ(person.unused(), 1);
    // Clearing drops both the waiting answer and the recorded boxes.
    person.clear();
    EXPECT_EQ(person.unused(), 0);
    EXPECT_TRUE(person.boxes().isEmpty());
}

TEST(Prompter, SafeAnswerPrefersCancelThenNoThenAbortThenOK)
{
    const struct {
        Prompter::Buttons buttons;
        int safe;
    } cases[] = {
        {Prompter::Buttons::OK, Prompter::OK},
        {Prompter::Buttons::OKCancel, Prompter::Cancel},
        {Prompter::Buttons::RetryCancel, Prompter::Cancel},
        {Prompter::Buttons::YesNoCancel, Prompter::Cancel},
        {Prompter::Buttons::YesNo, Prompter::No},
        {Prompter::Buttons::AbortRetryIgnore, Prompter::Abort},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Prompter::buttonsName(c.buttons).toStdString());
        EXPECT_EQ(Prompter::safeAnswer(c.buttons), c.safe);
        // A safe answer must also be one the box really offers.
        EXPECT_TRUE(Prompter::offers(c.buttons, c.safe));
    }
    EXPECT_FALSE(Prompter::offers(Prompter::Buttons::YesNo, Prompter::Cancel));
    EXPECT_FALSE(Prompter::offers(Prompter::Buttons::RetryCancel, Prompter::Ignore));
    EXPECT_EQ(Prompter::answerName(Prompter::Ignore), QStringLiteral("Ignore"));
    // A number that stands for no answer is shown as its digits.
    EXPECT_EQ(Prompter::answerName(0), QStringLiteral("0"));
}
