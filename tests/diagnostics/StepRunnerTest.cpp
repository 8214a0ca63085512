/*
 * Runs procedures of one to three steps through StepRunner, makes chosen steps throw, and checks
 * which steps ran, which boxes were shown and what was left in the cErrObject. A table of cases
 * drives the parameterised test: its answers are queued in a ScriptedPrompter before the first
 * step runs, and a failing step may then show a box whose answer decides between repeating, going
 * on and ending. The other tests look at box contents, foreign exceptions, a missing prompter, an
 * answer that does not belong to the box, and the moment at which the error callback runs.
 */
#include "StepRunner.h"

#include "Prompter.h"
#include "cErrObject.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace scrivio;

namespace
{

// More failures than a row can use up: step 2 would need 1000 repeats before it succeeded, and no
// row queues more than two answers.
constexpr int kAlways = 1000;

// One row of the table: how step 2 misbehaves, what the person presses, and the outcome that must
// follow.
struct Case {
    const char *label;
    StepRunner::Box box;
    QList<int> answers; // buttons pressed, in order
    int failures; // how many times step 2 fails before it succeeds
    QList<int> expected; // steps that ran to their end or failed, in order
    int boxes; // boxes shown
    bool ended;
    // The number of the failure that stood at the end, or 0 when a repeat of the step succeeded.
    qint32 result;
};

// Three steps; step 2 throws error 53 `failures` times, then succeeds.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.label;
}

// Holds no state of its own; it only carries the Case parameter, so each row starts with a new
// runner and error object.
class StepRunnerBoxes : public ::testing::TestWithParam<Case>
{
};

} // namespace

// The same three steps serve every row, so the box kind, the answers and the failure count alone
// explain a different outcome.
TEST_P(StepRunnerBoxes, RunsStepsAsTheBoxSays)
{
    const Case &c = GetParam();
    cErrObject errs;
    ScriptedPrompter person;
    // The answers must be in the queue before the steps run, because a box is answered while the
    // failing step's call is still in progress.
    for (int a : c.answers)
        person.queue(a);
    StepRunner run(errs, &person, QStringLiteral("cTest.Procedure"), c.box);
    QList<int> ran;
    int failuresLeft = c.failures;
    run([&] { ran.append(1); });
    run([&] {
        // Recorded before the throw, so failed attempts count too. With two failures the counter
        // reads 2, then 1, then 0, and the list becomes 1, 2, 2, 2, 3.
        ran.append(2);
        if (failuresLeft-- > 0)
            throw PlatformError(53, QStringLiteral("File not found"));
    });
    // Called whatever happened to step 2: the runner itself has to refuse this step once the
    // procedure has ended, as there is no check here.
    run([&] { ran.append(3); });

    EXPECT_EQ(ran, c.expected);
    EXPECT_EQ(person.boxes().size(), c.boxes);
    // Together with the box count this ties answers to boxes: no box without a queued answer, and
    // no answer left over.
    EXPECT_EQ(person.unexpected(), 0);
    EXPECT_EQ(person.unused(), 0);
    EXPECT_EQ(run.ended(), c.ended);
    // The result and the error object differ after a successful repeat: in RetryUntilItWorks the
    // result is 0, while the error number checked below is still 53.
    EXPECT_EQ(run.result(), c.result);
    // The failure is recorded under the procedure's name, and the box shows the long text.
    EXPECT_EQ(errs.Number(), 53);
    EXPECT_EQ(errs.ProcedureName(), QStringLiteral("cTest.Procedure"));
    for (const auto &box : person.boxes())
        EXPECT_EQ(box.text, QStringLiteral("cTest.Procedure reports the following error:\r\n53 File not found"));
}

// Labels become part of the test names, so they must be unique and made of letters and digits. A
// row with no answers must also expect no boxes.
INSTANTIATE_TEST_SUITE_P(Boxes,
    StepRunnerBoxes,
    ::testing::Values(
        Case {"StatusEndsSilentlyWithTheNumber", StepRunner::Box::Status, {}, kAlways, {1, 2}, 0, true, 53},
        Case {"ContinueGoesOnSilently", StepRunner::Box::Continue, {}, kAlways, {1, 2, 3}, 0, false, 53},
        Case {"OKShowsTheBoxAndEnds", StepRunner::Box::OK, {Prompter::OK}, kAlways, {1, 2}, 1, true, 53},
        Case {"RetryRepeatsTheFailedStep",
            StepRunner::Box::RetryCancel,
            {Prompter::Retry, Prompter::Retry},
            2,
            {1, 2, 2, 2, 3},
            2,
            false,
            0},
        Case {"RetryThenCancelEnds",
            StepRunner::Box::RetryCancel,
            {Prompter::Retry, Prompter::Cancel},
            kAlways,
            {1, 2, 2},
            2,
            true,
            53},
        Case {"CancelEnds", StepRunner::Box::RetryCancel, {Prompter::Cancel}, kAlways, {1, 2}, 1, true, 53},
        Case {"IgnoreGoesOnWithTheNextStep",
            StepRunner::Box::AbortRetryIgnore,
            {Prompter::Ignore},
            kAlways,
            {1, 2, 3},
            1,
            false,
            53},
        Case {"AbortEnds", StepRunner::Box::AbortRetryIgnore, {Prompter::Abort}, kAlways, {1, 2}, 1, true, 53},
        Case {"RetryThenIgnore",
            StepRunner::Box::AbortRetryIgnore,
            {Prompter::Retry, Prompter::Ignore},
            kAlways,
            {1, 2, 2, 3},
            2,
            false,
            53},
        Case {"RetryUntilItWorks", StepRunner::Box::AbortRetryIgnore, {Prompter::Retry}, 1, {1, 2, 2, 3}, 1, false, 0}),
    [](const ::testing::TestParamInfo<Case> &row) { return std::string(row.param.label); });

// Each of the three boxes is given the answer that ends the procedure, and title, icon and text
// are set to values that differ from the default report.
TEST(StepRunner, EndingAnswerAndButtonsOfEachBox)
{
    struct Row {
        StepRunner::Box box;
        Prompter::Buttons buttons;
        int answer;
    } rows[] = {
        {StepRunner::Box::OK, Prompter::Buttons::OK, Prompter::OK},
        {StepRunner::Box::RetryCancel, Prompter::Buttons::RetryCancel, Prompter::Cancel},
        {StepRunner::Box::AbortRetryIgnore, Prompter::Buttons::AbortRetryIgnore, Prompter::Abort},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(Prompter::buttonsName(r.buttons).toStdString());
        cErrObject errs;
        ScriptedPrompter person;
        person.queue(r.answer);
        StepRunner run(errs, &person, QStringLiteral("P"), r.box);
        run.setTitle(QStringLiteral("Print Error"));
        run.setIcon(Prompter::Icon::Exclamation);
        // Replaces the default text with the caller's own: description "bad" becomes "Failed:
        // bad", without procedure name or number.
        run.setMessage([](const PlatformError &e) { return QStringLiteral("Failed: ") + e.description(); });
        EXPECT_FALSE(run([] { throw PlatformError(5, QStringLiteral("bad")); }));
        // The step fails the test if it is ever entered, so a false return alone would not be
        // enough to pass.
        EXPECT_FALSE(run([] { ADD_FAILURE() << "ran after the end"; }));
        // Must stop the test on a mismatch, since the lines below index the first box.
        ASSERT_EQ(person.boxes().size(), 1);
        EXPECT_EQ(person.boxes()[0].buttons, r.buttons);
        EXPECT_EQ(person.boxes()[0].text, QStringLiteral("Failed: bad"));
        EXPECT_EQ(person.boxes()[0].title, QStringLiteral("Print Error"));
        EXPECT_EQ(person.boxes()[0].icon, Prompter::Icon::Exclamation);
        EXPECT_EQ(run.endingAnswer(), r.answer);
    }
}

// Standard exceptions are turned into error numbers: a runtime_error becomes 51 with its text kept
// in the description, and bad_alloc becomes 7. Continue shows no box, so no prompter is needed,
// and the runner reports true after each failure.
TEST(StepRunner, ExceptionsThatAreNotOursAreHandledToo)
{
    cErrObject errs;
    StepRunner run(errs, nullptr, QStringLiteral("P"), StepRunner::Box::Continue);
    EXPECT_TRUE(run([] { throw std::runtime_error("library failure"); }));
    EXPECT_EQ(errs.Number(), 51);
    EXPECT_TRUE(errs.Description().contains(QStringLiteral("library failure")));
    EXPECT_TRUE(run([] { throw std::bad_alloc(); }));
    EXPECT_EQ(errs.Number(), 7);
    // The second failure replaces the first, so the result is 7 and not 51.
    EXPECT_EQ(run.result(), 7);
}

// With no prompter the answer is Cancel. Retry would never finish here, because the step throws on
// every attempt; one attempt proves it was not chosen.
TEST(StepRunner, WithoutAPersonABoxGetsItsSafeAnswer)
{
    cErrObject errs;
    int attempts = 0;
    StepRunner run(errs, nullptr, QStringLiteral("P"), StepRunner::Box::RetryCancel);
    EXPECT_FALSE(run([&] {
        ++attempts;
        throw PlatformError(9, QStringLiteral("Subscript out of range"));
    }));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(run.endingAnswer(), Prompter::Cancel);
    EXPECT_EQ(run.result(), 9);
}

TEST(StepRunner, AnAnswerTheBoxDoesNotHaveEndsTheProcedure)
{
    cErrObject errs;
    struct Fake : Prompter {
        // Ignore is not a button of the RetryCancel box, so this stands for a prompter that breaks
        // its side of the agreement.
        int ask(const QString &, Buttons, Icon, const QString &) override { return Ignore; }
    } person;
    int third = 0;
    StepRunner run(errs, &person, QStringLiteral("P"), StepRunner::Box::RetryCancel);
    run([] { throw PlatformError(5, QStringLiteral("x")); });
    // The counter stays at 0 because the odd answer is taken as an end and not as leave to go on.
    run([&] { ++third; });
    EXPECT_TRUE(run.ended());
    EXPECT_EQ(third, 0);
}

// The callback can rely on the error being recorded already, and what it adds is in place before
// the person sees a box.
TEST(StepRunner, OnErrorRunsAfterPushAndBeforeTheBox)
{
    cErrObject errs;
    ScriptedPrompter person;
    person.queue(Prompter::OK);
    StepRunner run(errs, &person, QStringLiteral("cUtilities.SetToolBarStyle"), StepRunner::Box::OK);
    run.setOnError([&](const PlatformError &) {
        EXPECT_EQ(errs.ProcedureName(), QStringLiteral("cUtilities.SetToolBarStyle"));
        EXPECT_TRUE(person.boxes().isEmpty());
        errs.AddData(QStringLiteral("Btn.Key='X'"));
    });
    run([] { throw PlatformError(13, QStringLiteral("Type mismatch")); });
    // Entry 0 is an empty string that is there from the start, so the first added line is found at
    // index 1.
    EXPECT_EQ(errs.extraData(), (QStringList {QString(), QStringLiteral("Btn.Key='X'")}));
}
