#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

class QDialog;

namespace scrivio
{

// Shows the control's modal dialogs. The control never calls exec() itself: it hands each dialog
// to the runner it was given, so the person at the screen can be replaced by a script.
class DialogRunner
{
public:
    virtual ~DialogRunner() = default;
    // Shows the dialog modally and returns its result code (QDialog::Accepted, QDialog::Rejected,
    // or whatever the dialog passed to done()).
    virtual int run(QDialog &dialog) = 0;
};

// The person at the screen: QDialog::exec().
class ExecDialogRunner : public DialogRunner
{
public:
    int run(QDialog &dialog) override;
};

// Answers dialogs from a queue. Each entry names a dialog by objectName, the values to put into
// its children (by objectName, through each child's user property: a text box's text, a check
// box's check mark, a spin box's value, a combo box's text) and the objectName of the button to
// press. The dialog is shown modally as usual; once its event loop runs, the entry is applied and
// the button clicked. A dialog with no queued entry is closed as cancelled (reject(), as Esc does)
// and recorded as unexpected. A scripted dialog is closed as cancelled too when a value cannot be
// put in (the button is then not pressed), when its entry names no button, or when pressing the
// button leaves it open; the problem is recorded. Every dialog shown is recorded with the texts of its named children
// as they were when it appeared.
class ScriptedDialogRunner : public DialogRunner
{
public:
    struct Entry {
        QString dialog;
        QVariantMap values;
        QString button;
    };
    struct Shown {
        QString name;
        // Texts of the named children when the dialog appeared: text boxes, labels, buttons,
        // combo boxes and spin boxes by their displayed text.
        QMap<QString, QString> texts;
        // Check marks of the named checkable buttons (check boxes, option buttons).
        QMap<QString, bool> checked;
        bool scripted = false;
        QString button;
        // What went wrong applying the entry (a child or button that does not exist, a value that
        // does not fit); empty when it applied cleanly.
        QStringList problems;
        int result = 0;
    };

    void queue(Entry entry) { mEntries.append(std::move(entry)); }
    void queue(const QString &dialog, const QVariantMap &values, const QString &button);
    int run(QDialog &dialog) override;

    const QList<Shown> &shown() const { return mShown; }
    // Dialogs that found no queued entry.
    qsizetype unexpected() const;
    // Queued entries no dialog asked for.
    qsizetype unused() const { return mEntries.size(); }
    void clear();

    // Called when a dialog has appeared (before the entry is applied) and again when it has been
    // closed (with button, problems and result filled in).
    void setObserver(std::function<void(const Shown &, bool closed)> observer) { mObserver = std::move(observer); }

    // The texts and check marks of a dialog's named children, as recorded in Shown.
    static void readTexts(const QDialog &dialog, Shown &shown);

private:
    QList<Entry> mEntries;
    QList<Shown> mShown;
    std::function<void(const Shown &, bool)> mObserver;
};

} // namespace scrivio
