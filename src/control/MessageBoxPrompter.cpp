/*
 * Asks the user through a modal Qt message box and answers in the codes of Prompter. ask
 * translates the requested buttons and icon to Qt's values, runs the box, and translates the
 * clicked button back with answerFor.
 */
#include "MessageBoxPrompter.h"

#include "AppInfo.h"

#include <QMessageBox>

namespace scrivio
{

namespace
{

    // Each button offered here needs a case in answerFor; without one its click would read as no
    // answer and be replaced by the safe answer. The final return covers a value outside the
    // enumeration.
    QMessageBox::StandardButtons standardButtons(Prompter::Buttons buttons)
    {
        switch (buttons) {
        case Prompter::Buttons::OK:
            return QMessageBox::Ok;
        case Prompter::Buttons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case Prompter::Buttons::AbortRetryIgnore:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case Prompter::Buttons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case Prompter::Buttons::OKCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case Prompter::Buttons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        }
        return QMessageBox::Ok;
    }

    QMessageBox::Icon messageIcon(Prompter::Icon icon)
    {
        switch (icon) {
        case Prompter::Icon::None:
            return QMessageBox::NoIcon;
        case Prompter::Icon::Critical:
            return QMessageBox::Critical;
        case Prompter::Icon::Question:
            return QMessageBox::Question;
        case Prompter::Icon::Exclamation:
            return QMessageBox::Warning;
        case Prompter::Icon::Information:
            return QMessageBox::Information;
        }
        return QMessageBox::NoIcon;
    }

    // Zero stands for no recognised button, and ask relies on that to fall back to the safe
    // answer.
    int answerFor(int button)
    {
        switch (button) {
        case QMessageBox::Ok:
            return Prompter::OK;
        case QMessageBox::Cancel:
            return Prompter::Cancel;
        case QMessageBox::Abort:
            return Prompter::Abort;
        case QMessageBox::Retry:
            return Prompter::Retry;
        case QMessageBox::Ignore:
            return Prompter::Ignore;
        case QMessageBox::Yes:
            return Prompter::Yes;
        case QMessageBox::No:
            return Prompter::No;
        default:
            return 0;
        }
    }

} // namespace

int MessageBoxPrompter::ask(const QString &text, Buttons buttons, Icon icon, const QString &title)
{
    // The owner is held by a QPointer, so if that widget has been destroyed the box simply opens
    // without a parent.
    QMessageBox box(
        messageIcon(icon), title.isEmpty() ? AppInfo::title() : title, text, standardButtons(buttons), mOwner.data());
    // The default format of QMessageBox guesses from the content, so a message containing tags
    // could otherwise be rendered as markup.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("MessageBox"));
    // exec runs its own event loop until the box closes, so other events can reach the application
    // before ask returns.
    const int answer = answerFor(box.exec());
    // Closing the box with the window's close button counts as the safe answer.
    return answer != 0 ? answer : safeAnswer(buttons);
}

} // namespace scrivio
