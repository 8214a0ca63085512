/*
 * Checks the prompter against real message boxes. Since ask blocks until its box is answered, a
 * zero timer is armed first and fires inside the event loop that the box runs. It records what the
 * box shows and clicks a button, which lets ask return, and then the answer and the record are
 * compared.
 */
#include "MessageBoxPrompter.h"

#include "WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

// Presses a button of the next message box once it is up, and records what it showed.
struct BoxDriver {
    QMessageBox::StandardButton press = QMessageBox::Ok;
    // Starts at a value the test does not expect, so a box that was never seen cannot pass as
    // plain text.
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    QStringList buttons;

    void arm()
    {
        QTimer::singleShot(0, [this] {
            scrivio::test::waitUntil(
                [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }, 10000);
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Null when the wait ran out or another kind of modal widget is up; nothing is
            // recorded or pressed then.
            if (!box)
                return;
            format = box->textFormat();
            text = box->text();
            for (QAbstractButton *b : box->buttons())
                buttons.append(b->text());
            // The button must be one the box offers, as button() returns null for others.
            box->button(press)->click();
        });
    }
};

TEST(MessageBoxPrompter, ShowsPlainTextAndReturnsThePlatformAnswer)
{
    const struct {
        Prompter::Buttons buttons;
        QMessageBox::StandardButton press = QMessageBox::Ok;
        int answer;
        int count;
    } cases[] = {
        {Prompter::Buttons::OK, QMessageBox::Ok, Prompter::OK, 1},
        {Prompter::Buttons::RetryCancel, QMessageBox::Retry, Prompter::Retry, 2},
        {Prompter::Buttons::AbortRetryIgnore, QMessageBox::Ignore, Prompter::Ignore, 3},
        {Prompter::Buttons::YesNo, QMessageBox::No, Prompter::No, 2},
    };
    MessageBoxPrompter prompter;
    for (const auto &c : cases) {
        SCOPED_TRACE(Prompter::buttonsName(c.buttons).toStdString());
        // A new driver for each row, because the button texts are appended: a shared one would
        // hold 1 + 2 = 3 at the second row.
        BoxDriver driver;
        driver.press = c.press;
        driver.arm();
        // With automatic format detection the tags would turn into bold type.
        const QString text = QStringLiteral("<b>not bold</b>\nsecond line");
        EXPECT_EQ(prompter.ask(text, c.buttons, Prompter::Icon::Exclamation, QStringLiteral("Title")), c.answer);
        EXPECT_EQ(driver.format, Qt::PlainText);
        EXPECT_EQ(driver.text, text);
        EXPECT_EQ(driver.buttons.size(), c.count);
    }
}

} // namespace
