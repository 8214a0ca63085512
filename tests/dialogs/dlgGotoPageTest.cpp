/*
 * Checks the page number dialog from the keyboard, by mouse and through a scripted runner. The
 * fixture shows the dialog without blocking, so a test can send keys to the focused widget and
 * look at the box between them. The caller's side is setPageNumber before showing and PageNumber
 * after closing. PageNumber does more than read: it limits the value to 32000, gives 0 after a
 * cancel, and writes the number it returned back into the box.
 */
#include "dlgGotoPage.h"

#include "DialogRunner.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace scrivio
{
namespace
{

    // The dialog shown without its own modal loop, so keys can be typed into it like a person does.
    class GotoPageTyping : public ::testing::Test
    {
    protected:
        // The fatal checks in here end only this helper, not the test that called it. They prove
        // that the window is active and the box has focus, without which typed keys would go
        // elsewhere.
        void open(qint16 page)
        {
            dialog.setPageNumber(page);
            dialog.show();
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            box = dialog.findChild<QLineEdit *>(QStringLiteral("txtPageNumber"));
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->hasFocus());
        }
        // Keys go to the focused widget, as when typed.
        void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
        {
            // Asks for the focused widget anew at each press, so after a Tab the next key goes to
            // wherever the focus went.
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        }
        void type(const char *text) { QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text)); }

        dlgGotoPage dialog;
        // Belongs to the dialog and is null until open has found it.
        QLineEdit *box = nullptr;
    };

    TEST_F(GotoPageTyping, OpensWithThePageSelectedSoTypingReplacesIt)
    {
        open(12);
        EXPECT_EQ(box->selectedText(), QStringLiteral("12"));
        EXPECT_EQ(box->selectionStart(), 0);
        // Replaces the selected "12", so the result is 7 and not 127.
        type("7");
        press(Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.PageNumber(), 7);
    }

    TEST_F(GotoPageTyping, OnlyDigitsAndBackspaceReachTheBox)
    {
        open(12);
        // End drops the selection and puts the cursor after "12". Otherwise the first digit would
        // replace the text.
        press(Qt::Key_End);
        // Of these seven characters only the 4 gets through, which makes 12 into 124.
        type("a4Z-.+ ");
        EXPECT_EQ(box->text(), QStringLiteral("124"));
        press(Qt::Key_Backspace);
        type("9x");
        EXPECT_EQ(box->text(), QStringLiteral("129"));
        // The box holds "129", so there is room for 8 and 7 and the 6 is dropped.
        type("876"); // the box holds five characters at most
        EXPECT_EQ(box->text(), QStringLiteral("12987"));
    }

    TEST_F(GotoPageTyping, FocusComingBackSelectsTheWholeText)
    {
        open(3);
        press(Qt::Key_End);
        type("40");
        // Typing has left no selection, so the one found at the end can only come from the focus
        // returning.
        EXPECT_TRUE(box->selectedText().isEmpty());
        press(Qt::Key_Tab);
        EXPECT_FALSE(box->hasFocus());
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(box->hasFocus());
        EXPECT_EQ(box->selectedText(), QStringLiteral("340"));
    }

    struct Closing {
        const char *name;
        const char *typed; // typed over the selected page 12
        const char *closeWith; // "Return", "Escape" or a button's objectName
        int result;
        // Type qint16 matches PageNumber. Its largest value is 32767, so the typed 99999 could not
        // be returned as it stands.
        qint16 page;
        const char *textAfter; // the box after PageNumber was read
    };

    // GoogleTest finds this overload through the argument's type and prints the row's name in a
    // failure message instead of the raw bytes of the struct.
    void PrintTo(const Closing &c, std::ostream *os)
    {
        *os << c.name;
    }

    class GotoPageClosing : public GotoPageTyping, public ::testing::WithParamInterface<Closing>
    {
    };

    TEST_P(GotoPageClosing, ReturnsTheNumberTheCallerLoads)
    {
        const Closing &c = GetParam();
        open(12);
        // The "\b" of the EmptiedBoxGivesZero row is sent as the Backspace key, which deletes the
        // selected 12 and leaves the box empty.
        type(c.typed);
        const QString closeWith = QString::fromLatin1(c.closeWith);
        if (closeWith == QLatin1String("Return"))
            press(Qt::Key_Return);
        else if (closeWith == QLatin1String("Escape"))
            press(Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.findChild<QPushButton *>(closeWith), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
        // Must come before the check of the box, since this call is what rewrites it: "007" stays
        // until PageNumber returns 7 and puts "7" there.
        EXPECT_EQ(dialog.PageNumber(), c.page);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.textAfter));
    }

    // The limit is tried on both sides: 32000 stays and 32001 is lowered. A page of 500 is passed
    // on as typed, so checking it against the document is left to the caller. The function at the
    // end turns a row's name into part of the test name, so names may hold only letters, digits
    // and underscores.
    INSTANTIATE_TEST_SUITE_P(Cases,
        GotoPageClosing,
        ::testing::Values(Closing {"FiveNinesCapAt32000", "99999", "Return", QDialog::Accepted, 32000, "32000"},
            Closing {"JustAbove32000Caps", "32001", "cmdOK", QDialog::Accepted, 32000, "32000"},
            Closing {"Exactly32000Stays", "32000", "cmdOK", QDialog::Accepted, 32000, "32000"},
            Closing {"BeyondTheDocumentAsTyped", "500", "cmdOK", QDialog::Accepted, 500, "500"},
            Closing {"LeadingZerosDropped", "007", "Return", QDialog::Accepted, 7, "7"},
            Closing {"EmptiedBoxGivesZero", "\b", "Return", QDialog::Accepted, 0, "0"},
            Closing {"EscapeGivesZero", "45", "Escape", QDialog::Rejected, 0, "0"},
            Closing {"CancelGivesZero", "45", "cmdCancel", QDialog::Rejected, 0, "0"}),
        [](const ::testing::TestParamInfo<Closing> &row) { return std::string(row.param.name); });

    TEST(GotoPageNumber, ReadsTheLeadingNumberOfTextPutThereOtherwise)
    {
        // Text that did not come through the key filter (a scripted or pasted value).
        struct Row {
            const char *text;
            qint16 page;
            const char *textAfter;
        };
        // Leading blanks are skipped and reading stops at the first character that is no digit:
        // "12ab" gives 12, while "abc" has no number at its start and gives 0.
        const Row rows[] = {{"12ab", 12, "12"}, {"abc", 0, "0"}, {"  42", 42, "42"}, {"", 0, "0"}};
        for (const Row &r : rows) {
            SCOPED_TRACE(r.text);
            dlgGotoPage dialog;
            auto *box = dialog.findChild<QLineEdit *>(QStringLiteral("txtPageNumber"));
            // setText does not pass through key events, so letters get into the box here although
            // typing them has no effect.
            box->setText(QString::fromLatin1(r.text));
            EXPECT_EQ(dialog.PageNumber(), r.page);
            EXPECT_EQ(box->text(), QString::fromLatin1(r.textAfter));
        }
    }

    TEST(GotoPageScripted, RunsModallyThroughTheScriptedRunner)
    {
        ScriptedDialogRunner runner;
        runner.queue(QStringLiteral("dlgGotoPage"),
            {{QStringLiteral("txtPageNumber"), QStringLiteral("99999")}},
            QStringLiteral("cmdOK"));
        dlgGotoPage dialog;
        dialog.setPageNumber(12);
        EXPECT_EQ(runner.run(dialog), QDialog::Accepted);
        EXPECT_EQ(dialog.PageNumber(), 32000);
        ASSERT_EQ(runner.shown().size(), 1);
        const auto &shown = runner.shown().first();
        // The recorded text is the 12 from before the script typed 99999, so it also shows that
        // setPageNumber took effect before the dialog appeared.
        EXPECT_EQ(shown.texts.value(QStringLiteral("txtPageNumber")), QStringLiteral("12"));
        EXPECT_EQ(shown.texts.value(QStringLiteral("Label1")), QStringLiteral("Goto Page:"));
        EXPECT_EQ(shown.texts.value(QStringLiteral("cmdCancel")), QStringLiteral("&Cancel"));
        EXPECT_TRUE(shown.problems.isEmpty()) << shown.problems.join(QLatin1Char(';')).toStdString();

        // Nothing queued: closed as cancelled, which the dialog reports as page 0.
        dialog.setPageNumber(5);
        EXPECT_EQ(runner.run(dialog), QDialog::Rejected);
        // The 5 set just before is not returned: a cancelled dialog gives 0 whatever the box held.
        EXPECT_EQ(dialog.PageNumber(), 0);
        EXPECT_EQ(runner.unexpected(), 1);
    }

} // namespace
} // namespace scrivio
