/*
 * Runs modal dialogs either for a person or from a queue of scripted answers. A scripted run takes
 * the first queued entry for the dialog's objectName, schedules a zero timer and enters exec();
 * the timer then records the texts, applies the values through applyValue and clicks the button
 * from within the modal loop. Entries must therefore be queued before the dialog is run. When the
 * button does not close the dialog, reject() is called so that exec() can return.
 */
#include "DialogRunner.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include <optional>

namespace scrivio
{

namespace
{

    // Puts one value into a child the way a person would leave it: text typed into a box, a check
    // box clicked until it shows the wanted mark, an entry chosen in a list. Returns a problem text,
    // empty on success.
    QString applyValue(QWidget &child, const QVariant &value)
    {
        const QString name = child.objectName();
        if (auto *button = qobject_cast<QAbstractButton *>(&child)) {
            if (!button->isCheckable())
                return QStringLiteral("%1 is not a checkable button").arg(name);
            const bool wanted = value.toBool();
            // click() makes the dialog's clicked handlers run, which setChecked() would not. It
            // can fail to change the mark: a disabled button ignores it, and the checked option
            // button of an exclusive group stays checked, which the test below reports.
            if (button->isChecked() != wanted)
                button->click();
            if (button->isChecked() != wanted)
                return QStringLiteral("%1 did not take the check mark %2")
                    .arg(name, wanted ? QStringLiteral("on") : QStringLiteral("off"));
            return {};
        }
        if (auto *edit = qobject_cast<QLineEdit *>(&child)) {
            edit->setText(value.toString());
            return {};
        }
        if (auto *combo = qobject_cast<QComboBox *>(&child)) {
            // A number picks by position and a text by content: 2 selects the third entry, while
            // the text "2" looks for an entry reading 2.
            if (value.typeId() != QMetaType::QString && value.canConvert<int>()) {
                const int index = value.toInt();
                if (index < 0 || index >= combo->count())
                    return QStringLiteral("%1 has no entry %2").arg(name).arg(index);
                combo->setCurrentIndex(index);
                return {};
            }
            const int index = combo->findText(value.toString());
            if (index >= 0)
                combo->setCurrentIndex(index);
            else if (combo->isEditable())
                combo->setEditText(value.toString());
            else
                return QStringLiteral("%1 has no entry '%2'").arg(name, value.toString());
            return {};
        }
        if (auto *spin = qobject_cast<QSpinBox *>(&child)) {
            spin->setValue(value.toInt());
            return {};
        }
        if (auto *dspin = qobject_cast<QDoubleSpinBox *>(&child)) {
            dspin->setValue(value.toDouble());
            return {};
        }
        if (auto *text = qobject_cast<QPlainTextEdit *>(&child)) {
            text->setPlainText(value.toString());
            return {};
        }
        if (auto *rich = qobject_cast<QTextEdit *>(&child)) {
            rich->setPlainText(value.toString());
            return {};
        }
        // The remaining widgets go through Qt's user property, for example a slider's value. A
        // label has none and ends as a problem.
        const QMetaProperty user = child.metaObject()->userProperty();
        if (user.isValid() && user.write(&child, value))
            return {};
        return QStringLiteral("%1 takes no value").arg(name);
    }

} // namespace

int ExecDialogRunner::run(QDialog &dialog)
{
    return dialog.exec();
}

void ScriptedDialogRunner::queue(const QString &dialog, const QVariantMap &values, const QString &button)
{
    mEntries.append({dialog, values, button});
}

void ScriptedDialogRunner::readTexts(const QDialog &dialog, Shown &shown)
{
    const auto children = dialog.findChildren<QWidget *>();
    for (QWidget *w : children) {
        // Unnamed children cannot be addressed by a script, and names starting with qt_ belong to
        // Qt's own inner parts, such as the line edit inside a spin box.
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            shown.texts.insert(name, button->text());
            if (button->isCheckable())
                shown.checked.insert(name, button->isChecked());
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            shown.texts.insert(name, edit->text());
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            shown.texts.insert(name, label->text());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            shown.texts.insert(name, combo->currentText());
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            shown.texts.insert(name, spin->text());
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
            shown.texts.insert(name, plain->toPlainText());
        } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
            shown.texts.insert(name, rich->toPlainText());
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            shown.texts.insert(name, group->title());
        }
    }
}

int ScriptedDialogRunner::run(QDialog &dialog)
{
    Shown shown;
    shown.name = dialog.objectName();
    std::optional<Entry> entry;
    for (qsizetype i = 0; i < mEntries.size(); ++i) {
        if (mEntries.at(i).dialog == shown.name) {
            // takeAt uses the entry up, so a dialog shown twice needs two entries. With A, B, A
            // queued, showing B takes the middle one and leaves both A entries in order.
            entry = mEntries.takeAt(i);
            break;
        }
    }
    shown.scripted = entry.has_value();

    // Applied from inside the dialog's own modal loop, so the dialog has been shown (and has run
    // its show handling) exactly as for a person.
    QTimer::singleShot(0, &dialog, [this, &dialog, &shown, &entry] {
        readTexts(dialog, shown);
        if (mObserver)
            mObserver(shown, false);
        if (!entry) {
            dialog.reject();
            return;
        }
        // A QVariantMap is walked in key order, not in the order the values were put in, which
        // matters when one child's change affects another. The loop goes on after a problem so
        // that later ones are recorded too.
        for (auto it = entry->values.cbegin(); it != entry->values.cend(); ++it) {
            QWidget *child = dialog.findChild<QWidget *>(it.key());
            if (!child) {
                shown.problems.append(QStringLiteral("no child named %1").arg(it.key()));
                continue;
            }
            const QString problem = applyValue(*child, it.value());
            if (!problem.isEmpty())
                shown.problems.append(problem);
        }
        shown.button = entry->button;
        // A value that did not go in means the script did not say what it meant: the button is
        // not pressed and the dialog closes as cancelled.
        if (!shown.problems.isEmpty()) {
            dialog.reject();
            return;
        }
        if (!entry->button.isEmpty()) {
            auto *button = dialog.findChild<QAbstractButton *>(entry->button);
            if (!button)
                shown.problems.append(QStringLiteral("no button named %1").arg(entry->button));
            else if (!button->isEnabled())
                shown.problems.append(QStringLiteral("%1 is disabled").arg(entry->button));
            else
                button->click();
        }
        // accept() and reject() hide the dialog at once, so one that is still visible was not
        // closed by the button. A missing or disabled button also arrives here and adds a second
        // problem; an empty button name is cancelled without one.
        if (dialog.isVisible()) {
            if (!entry->button.isEmpty())
                shown.problems.append(QStringLiteral("the dialog stayed open; closed as cancelled"));
            dialog.reject();
        }
    });
    shown.result = dialog.exec();
    if (mObserver)
        mObserver(shown, true);
    // Recorded only after closing: if the click opened another dialog through this runner, that
    // inner one stands first in the list.
    mShown.append(shown);
    return shown.result;
}

qsizetype ScriptedDialogRunner::unexpected() const
{
    qsizetype n = 0;
    for (const Shown &s : mShown)
        n += s.scripted ? 0 : 1;
    return n;
}

// Also brings unexpected() and unused() back to 0; the observer stays set.
void ScriptedDialogRunner::clear()
{
    mEntries.clear();
    mShown.clear();
}

} // namespace scrivio
