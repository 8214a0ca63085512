/*
 * Runs a small sample dialog through ScriptedDialogRunner and checks both what the script did to
 * it and what the runner recorded. A test queues an entry (dialog name, values for children,
 * button to press), then run shows the dialog, fills it in, presses the button and returns the
 * dialog's result. The record of what was shown, the problems met and the counts of unused and
 * unexpected entries are read after run returns. Queueing has to come before run, because a dialog
 * with no matching entry is cancelled.
 */
#include "DialogRunner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace scrivio
{
namespace
{

    // A small dialog of the usual parts. OK closes only with a name filled in, as a dialog that
    // checks its input does; the check box counts its clicks, as handlers of a person's clicks see them.
    class SampleDialog : public QDialog
    {
    public:
        SampleDialog()
        {
            setObjectName(QStringLiteral("dlgSample"));
            // The object name given here is the handle the scripts use: queue names a child by it,
            // and the recorded texts and checked states are keyed by it.
            auto make = [](auto *w, const char *id) {
                w->setObjectName(QString::fromLatin1(id));
                return w;
            };
            caption = make(new QLabel(QStringLiteral("Copies:"), this), "lblCopies");
            name = make(new QLineEdit(QStringLiteral("first"), this), "txtName");
            check = make(new QCheckBox(QStringLiteral("&Cover sheet"), this), "chkCover");
            optionA = make(new QRadioButton(QStringLiteral("All"), this), "optAll");
            optionB = make(new QRadioButton(QStringLiteral("Range"), this), "optRange");
            combo = make(new QComboBox(this), "cboSize");
            combo->addItems({QStringLiteral("Letter"), QStringLiteral("A4"), QStringLiteral("Legal")});
            spin = make(new QSpinBox(this), "spnCopies");
            // A new spin box holds 0, so the lower bound of 1 lifts its value to 1. That is why
            // the recorded text for spnCopies is "1" although nothing sets a value.
            spin->setRange(1, 99);
            ok = make(new QPushButton(QStringLiteral("&OK"), this), "cmdOK");
            // Radio buttons with the same parent exclude one another, so checking optRange later
            // clears this one without a step of its own.
            optionA->setChecked(true);
            // Qt emits clicked for a press or a call of click(), but not for setChecked. The count
            // therefore tells a real click from a state that was merely set.
            connect(check, &QCheckBox::clicked, this, [this] { ++clicks; });
            connect(ok, &QPushButton::clicked, this, [this] {
                // With an empty name the press has no effect and the dialog stays open, which the
                // ButtonDoesNotClose row relies on.
                if (!name->text().isEmpty())
                    accept();
            });
        }
        QLabel *caption;
        QLineEdit *name;
        QCheckBox *check;
        QRadioButton *optionA;
        QRadioButton *optionB;
        QComboBox *combo;
        QSpinBox *spin;
        QPushButton *ok;
        int clicks = 0;
    };

    TEST(ScriptedDialogRunner, FillsChildrenLikeAPersonAndPressesTheButton)
    {
        ScriptedDialogRunner runner;
        // Collects the observer's calls as name and closed flag, so that their number and order
        // can be compared at the end.
        std::vector<std::pair<QString, bool>> seen;
        runner.setObserver(
            [&](const ScriptedDialogRunner::Shown &s, bool closed) { seen.emplace_back(s.name, closed); });
        runner.queue(QStringLiteral("dlgSample"),
            {{QStringLiteral("txtName"), QStringLiteral("second")},
                {QStringLiteral("chkCover"), true},
                {QStringLiteral("optRange"), true},
                {QStringLiteral("cboSize"), QStringLiteral("Legal")},
                {QStringLiteral("spnCopies"), 3}},
            QStringLiteral("cmdOK"));
        SampleDialog dialog;
        EXPECT_EQ(runner.run(dialog), QDialog::Accepted);
        EXPECT_EQ(dialog.name->text(), QStringLiteral("second"));
        EXPECT_TRUE(dialog.check->isChecked());
        // One click turns the box from unchecked to checked. A count of 0 would mean the state was
        // set behind the handlers' backs, and 2 would have cleared it again.
        EXPECT_EQ(dialog.clicks, 1);
        EXPECT_TRUE(dialog.optionB->isChecked());
        EXPECT_FALSE(dialog.optionA->isChecked());
        EXPECT_EQ(dialog.combo->currentText(), QStringLiteral("Legal"));
        EXPECT_EQ(dialog.spin->value(), 3);

        // Fatal on purpose, since first() on an empty list must not be reached.
        ASSERT_EQ(runner.shown().size(), 1);
        const auto &shown = runner.shown().first();
        EXPECT_TRUE(shown.scripted);
        EXPECT_TRUE(shown.problems.isEmpty()) << shown.problems.join(QLatin1Char(';')).toStdString();
        // The texts are those the dialog showed when it appeared.
        const QMap<QString, QString> texts {{QStringLiteral("lblCopies"), QStringLiteral("Copies:")},
            {QStringLiteral("txtName"), QStringLiteral("first")},
            {QStringLiteral("chkCover"), QStringLiteral("&Cover sheet")},
            {QStringLiteral("optAll"), QStringLiteral("All")},
            {QStringLiteral("optRange"), QStringLiteral("Range")},
            {QStringLiteral("cboSize"), QStringLiteral("Letter")},
            {QStringLiteral("spnCopies"), QStringLiteral("1")},
            {QStringLiteral("cmdOK"), QStringLiteral("&OK")}};
        EXPECT_EQ(shown.texts, texts);
        // Holds only the children that can be checked, with the states from before the script ran:
        // optAll is still on here, although optRange is on by the end.
        const QMap<QString, bool> checked {
            {QStringLiteral("chkCover"), false}, {QStringLiteral("optAll"), true}, {QStringLiteral("optRange"), false}};
        EXPECT_EQ(shown.checked, checked);
        // The observer runs twice for one dialog, first with false while it is open and then with
        // true once it has closed.
        const std::vector<std::pair<QString, bool>> calls {
            {QStringLiteral("dlgSample"), false}, {QStringLiteral("dlgSample"), true}};
        EXPECT_EQ(seen, calls);
    }

    TEST(ScriptedDialogRunner, EntriesAreMatchedByDialogNameInOrder)
    {
        ScriptedDialogRunner runner;
        // This entry is queued first but names another dialog. It must neither block the two
        // dlgSample entries behind it nor be used up by them.
        runner.queue(QStringLiteral("dlgOther"), {}, QStringLiteral("cmdOK"));
        runner.queue(
            QStringLiteral("dlgSample"), {{QStringLiteral("txtName"), QStringLiteral("one")}}, QStringLiteral("cmdOK"));
        runner.queue(
            QStringLiteral("dlgSample"), {{QStringLiteral("txtName"), QStringLiteral("two")}}, QStringLiteral("cmdOK"));
        // Two entries share one dialog name, so the first run has to take "one" and the second
        // "two". A new dialog for each pass keeps the first text from leaking into the second.
        for (const char *expected : {"one", "two"}) {
            SampleDialog dialog;
            EXPECT_EQ(runner.run(dialog), QDialog::Accepted);
            EXPECT_EQ(dialog.name->text(), QString::fromLatin1(expected));
        }
        // Only the dlgOther entry is left over from the three queued.
        EXPECT_EQ(runner.unused(), 1);
        EXPECT_EQ(runner.unexpected(), 0);
    }

    TEST(ScriptedDialogRunner, ABadEntryNeverLeavesTheDialogOpen)
    {
        struct Row {
            const char *name;
            QVariantMap values;
            const char *button;
            const char *problem;
        };
        // Each row spoils one part of an entry: a child's name, the button's name, a combo box
        // text that is not in the list, or a value that makes OK refuse.
        const Row rows[] = {
            // A value that does not go in keeps the button from being pressed.
            {"UnknownChild", {{QStringLiteral("txtNope"), 1}}, "cmdOK", "no child named txtNope"},
            {"UnknownButton", {}, "cmdNope", "no button named cmdNope"},
            {"NoSuchEntry",
                {{QStringLiteral("cboSize"), QStringLiteral("Tabloid")}},
                "cmdOK",
                "cboSize has no entry 'Tabloid'"},
            // OK refuses to close with an empty name.
            {"ButtonDoesNotClose",
                {{QStringLiteral("txtName"), QString()}},
                "cmdOK",
                "the dialog stayed open; closed as cancelled"},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(r.name);
            ScriptedDialogRunner runner;
            runner.queue(QStringLiteral("dlgSample"), r.values, QString::fromLatin1(r.button));
            SampleDialog dialog;
            const int result = runner.run(dialog);
            EXPECT_FALSE(dialog.isVisible());
            ASSERT_EQ(runner.shown().size(), 1);
            // Looks for the message among the recorded problems and does not demand that it be the
            // only one, so a further consequence of the same bad entry does not fail the row.
            EXPECT_TRUE(runner.shown().first().problems.contains(QString::fromLatin1(r.problem)))
                << runner.shown().first().problems.join(QLatin1Char(';')).toStdString();
            EXPECT_EQ(result, QDialog::Rejected);
        }
    }

    TEST(ScriptedDialogRunner, AnUnscriptedDialogIsCancelledAndCounted)
    {
        ScriptedDialogRunner runner;
        SampleDialog dialog;
        EXPECT_EQ(runner.run(dialog), QDialog::Rejected);
        // Nothing was queued, so this run counts as unexpected. The dialog is still recorded with
        // its texts, as the next check shows.
        EXPECT_EQ(runner.unexpected(), 1);
        EXPECT_EQ(runner.shown().first().texts.value(QStringLiteral("txtName")), QStringLiteral("first"));
    }

} // namespace
} // namespace scrivio
