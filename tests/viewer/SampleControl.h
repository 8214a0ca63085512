/*
 * Stands in for a control under automation: a QWidget with small, predictable reactions to
 * property writes, calls, clicks and keys. The constructor gives its child objects names by which
 * they can be found, and what happens to them shows up either as a signal or in a public field
 * that can be read afterwards. Confirm and GotoPage ask the user through the prompter and runner
 * pointers, so those have to be set before the two calls can do more than return 0 or -1.
 */
#pragma once

#include "DialogRunner.h"
#include "PlatformError.h"
#include "Prompter.h"
#include "dlgGotoPage.h"

#include <QAction>
#include <QKeyEvent>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

namespace scrivio::test
{

// A small control with one member of each kind the automation has to reach: properties of the
// host types (one refusing a value as a control does), methods with optional and by-reference
// arguments, events with by-reference arguments, a toolbar button, a menu item, a page view that
// takes keys, a message box and a dialog.
class SampleControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString PublicKey READ PublicKey WRITE setPublicKey)
    Q_PROPERTY(qint16 CapSize READ CapSize WRITE setCapSize)
    Q_PROPERTY(bool Covers READ Covers WRITE setCovers)
    Q_PROPERTY(PaperSize Paper READ Paper WRITE setPaper)
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QString MachineName READ MachineName)
public:
    // Q_ENUM puts the enumerators in the meta-object, so a value can be found by name as well as
    // by number.
    enum PaperSize : qint32 { psDefault = 0, psLegal = 5, psUser = 256 };
    Q_ENUM(PaperSize)

    explicit SampleControl(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        resize(320, 200);
        auto *next = new QToolButton(this);
        next->setObjectName(QStringLiteral("PAGENEXT"));
        next->setGeometry(0, 0, 32, 32);
        // mPage is raised before the signal goes out: the first click reports page 1, the second
        // page 2.
        connect(next, &QToolButton::clicked, this, [this] { Q_EMIT PageChanged(4711, ++mPage); });
        auto *print = new QToolButton(this);
        print->setObjectName(QStringLiteral("PRINT"));
        // A disabled button ignores click(), so PRINT can be found by name but not pressed.
        print->setEnabled(false);
        // The action is in no menu; being a child of the control is what lets a search by object
        // name find it.
        auto *pan = new QAction(this);
        pan->setObjectName(QStringLiteral("mnuPopupPan"));
        connect(pan, &QAction::triggered, this, [this] { ++panTriggered; });
        view = new QWidget(this);
        view->setObjectName(QStringLiteral("lvrImage"));
        view->setGeometry(0, 40, 300, 150);
        view->installEventFilter(this);
    }

    QString PublicKey() const { return mKey; }
    void setPublicKey(const QString &value)
    {
        // The check comes before the assignment, so a refused value leaves the old key in place.
        if (value.isEmpty())
            throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("Sample.PublicKey"));
        mKey = value;
    }
    qint16 CapSize() const { return mCapSize; }
    void setCapSize(qint16 value) { mCapSize = value; }
    bool Covers() const { return mCovers; }
    void setCovers(bool value) { mCovers = value; }
    PaperSize Paper() const { return mPaper; }
    void setPaper(PaperSize value) { mPaper = value; }
    quint32 BackColor() const { return mBackColor; }
    void setBackColor(quint32 value) { mBackColor = value; }
    QString MachineName() const { return QStringLiteral("HOST"); }

    // The default argument makes moc register a one-argument entry too: Add(5) gives 6.
    Q_INVOKABLE qint32 Add(qint32 a, qint16 b = 1) { return a + b; }
    Q_INVOKABLE qint32 GetLastError(QVariant &Number, QVariant &Source)
    {
        Number = 380;
        Source = QStringLiteral("Sample.PublicKey");
        return 380;
    }
    Q_INVOKABLE qint32 GetLastError(QVariant &Number)
    {
        Number = 380;
        return 380;
    }
    // Raises PrintJobBegin and reports whether the host cancelled.
    Q_INVOKABLE bool StartJob(qint16 pages)
    {
        // The slot writes through the reference, so it must run before the emit returns, as a
        // direct connection does. With no slot connected the answer stays false.
        bool cancel = false;
        Q_EMIT PrintJobBegin(pages, QStringLiteral("1,2"), cancel);
        return cancel;
    }
    Q_INVOKABLE qint32 Confirm()
    {
        return prompter
            ? prompter->ask(
                QStringLiteral("Go on?"), Prompter::Buttons::YesNo, Prompter::Icon::Question, QStringLiteral("Sample"))
            : 0;
    }
    Q_INVOKABLE qint32 GotoPage()
    {
        dlgGotoPage dialog(this);
        dialog.setPageNumber(12);
        if (!runner)
            return -1;
        // The page is read back after run returns, so the dialog has to live on the stack across
        // the call.
        runner->run(dialog);
        return dialog.PageNumber();
    }

    // Neither pointer is owned here; what they point to must outlive the calls that use them.
    Prompter *prompter = nullptr;
    DialogRunner *runner = nullptr;
    QWidget *view = nullptr;
    int panTriggered = 0;
    QList<QPair<int, Qt::KeyboardModifiers>> keys;

Q_SIGNALS:
    void PrintJobBegin(qint16 Pages, const QString &sData, bool &CancelJob);
    void PageChanged(qint32 DocID, qint32 Page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type check is what makes the cast to QKeyEvent valid. The key is only recorded: the
        // base class returns false, so the view still receives it.
        if (watched == view && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            keys.append({key->key(), key->modifiers()});
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QString mKey = QStringLiteral("start");
    qint16 mCapSize = 12;
    bool mCovers = false;
    PaperSize mPaper = psDefault;
    // The value is above the largest qint32, so a signed type on the way would turn it negative.
    quint32 mBackColor = 0x8000000Fu;
    qint32 mPage = 0;
};

} // namespace scrivio::test
