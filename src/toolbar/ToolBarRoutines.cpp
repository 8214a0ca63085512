/*
 * Builds toolbar buttons as actions, restyles them and takes them down again. What the routines
 * know about a button is kept in dynamic properties on the action itself, so the static readers
 * need nothing but the action or toolbar. AddToolButton writes these properties; SetToolBarStyle
 * later uses the key to pick an icon and the description as caption, so buttons must be added
 * before they are styled. clear uses the ownership mark to decide which actions to delete.
 */
#include "ToolBarRoutines.h"

#include "ImageList.h"
#include "PlatformError.h"
#include "StepRunner.h"
#include "cErrObject.h"
#include "cUtilities.h"

#include <QAction>
#include <QActionGroup>
#include <QToolBar>
#include <QToolButton>

namespace scrivio
{

namespace
{

    // An action holds one set of these values, so adding the same command again, even to another
    // toolbar, overwrites them.
    const char *const kKeyProperty = "ButtonKey";
    const char *const kStyleProperty = "ButtonStyle";
    const char *const kDescriptionProperty = "ButtonDescription";
    const char *const kCaptionProperty = "ButtonCaption";
    const char *const kImageListProperty = "ImageListName";
    const char *const kOwnedProperty = "ButtonOwnedByToolbar";

    PlatformError objectNotSet()
    {
        return PlatformError(91, QStringLiteral("Object variable or With block variable not set"));
    }

    // The toolbar's one button group: at most one of its members is pressed.
    QActionGroup *buttonGroup(QToolBar *toolbar)
    {
        // The group is created on first use and found again by its object name among the toolbar's
        // direct children; ExclusiveOptional also lets the pressed button be released, leaving
        // none pressed.
        auto *group = toolbar->findChild<QActionGroup *>(QStringLiteral("tlbButtonGroup"), Qt::FindDirectChildrenOnly);
        if (!group) {
            group = new QActionGroup(toolbar);
            group->setObjectName(QStringLiteral("tlbButtonGroup"));
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        return group;
    }

} // namespace

qint32 ToolBarRoutines::AddToolButton(QToolBar *toolbar,
    const QString &key,
    const QString &tooltip,
    const QString &description,
    qint32 style,
    QAction *&button,
    QAction *command)
{
    StepRunner run(*mUtilities.ERRR(), mPrompter, QStringLiteral("cUtilities.AddToolButton"), StepRunner::Box::OK);
    run([&] {
        if (!toolbar)
            throw objectNotSet();
        QAction *action = command;
        // A separator always gets an action of its own; a command passed with this style is not
        // used.
        if (style == kStyleSeparator) {
            action = new QAction(toolbar);
            action->setSeparator(true);
        } else if (!action) {
            action = new QAction(toolbar);
        }
        // Marks what clear may delete. A command whose parent is another object, such as a menu,
        // stays unmarked and outlives the button.
        if (action->parent() == toolbar)
            action->setProperty(kOwnedProperty, true);
        // A shared command that already has a name keeps it; the key is still found through its
        // property.
        if (action->objectName().isEmpty())
            action->setObjectName(key);
        toolbar->addAction(action);
        // Set before the remaining steps, so the caller holds the action even if one of them
        // fails; a missing toolbar leaves the caller's pointer as it was.
        button = action;
        action->setProperty(kKeyProperty, key);
        action->setToolTip(tooltip);
        action->setProperty(kDescriptionProperty, description);
        action->setProperty(kCaptionProperty, QString());
        action->setProperty(kStyleProperty, style);
        if (style == kStyleButtonGroup) {
            action->setCheckable(true);
            action->setActionGroup(buttonGroup(toolbar));
        } else if (style == kStyleCheck) {
            action->setCheckable(true);
        }
        if (action->isCheckable())
            action->setChecked(false);
        if (QWidget *w = toolbar->widgetForAction(action))
            w->setObjectName(key);
        // With a shared command this disables its menu item too, until the caller enables the
        // action.
        action->setEnabled(false);
    });
    return run.result();
}

qint32 ToolBarRoutines::SetToolBarStyle(
    QToolBar *toolbar, const ImageList *smallList, const ImageList *largeList, bool largeButtons, bool captions)
{
    cErrObject &errors = *mUtilities.ERRR();
    const QString procedure = QStringLiteral("cUtilities.SetToolBarStyle");
    qint32 result = 0;
    if (!toolbar) {
        result = errors.Push(objectNotSet(), procedure, true);
        return result;
    }
    // The chosen list may be null: the toolbar then records an empty list name and keeps its icon
    // size, and the buttons keep their icons, while captions are still set.
    const ImageList *list = largeButtons ? largeList : smallList;
    {
        StepRunner run(errors, nullptr, procedure, StepRunner::Box::Continue);
        run([&] {
            toolbar->setProperty(kImageListProperty, list ? list->name() : QString());
            if (list)
                toolbar->setIconSize(QSize(list->size(), list->size()));
            toolbar->setToolButtonStyle(captions ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        });
        result = run.result();
    }
    const QList<QAction *> buttons = toolbar->actions();
    for (QAction *action : buttons) {
        const qint32 style = buttonStyle(action);
        // isSeparator also catches separators that were put on the toolbar without AddToolButton
        // and so carry no style.
        if (style == kStyleSeparator || style == kStylePlaceholder || action->isSeparator())
            continue;
        const QString key = buttonKey(action);
        // Each button has its own runner, so a key without an icon counts against that button
        // alone.
        StepRunner run(errors, nullptr, procedure, StepRunner::Box::Continue);
        run.setOnError([&](const PlatformError &) {
            errors.AddData(QStringLiteral("Btn.Key='%1'").arg(key));
            errors.AddData(QStringLiteral("Btn.Description='%1'").arg(buttonDescription(action)));
        });
        run([&] {
            if (!list)
                return;
            if (!list->contains(key))
                throw PlatformError(35601, QStringLiteral("Element not found"));
            action->setIcon(QIcon(list->image(key)));
        });
        run([&] {
            const QString caption = captions ? buttonDescription(action) : QString();
            action->setProperty(kCaptionProperty, caption);
            // The icon text is the description either way; only the caption property becomes empty
            // when captions are off.
            action->setIconText(captions ? caption : buttonDescription(action));
        });
        // Successes do not reset the result, so an earlier failure is still returned after later
        // buttons succeed.
        if (run.result() != 0)
            result = run.result();
    }
    return result;
}

bool ToolBarRoutines::ButtonExists(const QToolBar *toolbar, const QString &key)
{
    return button(toolbar, key) != nullptr;
}

QAction *ToolBarRoutines::button(const QToolBar *toolbar, const QString &key)
{
    if (!toolbar)
        return nullptr;
    const QList<QAction *> buttons = toolbar->actions();
    for (QAction *action : buttons) {
        // Actions without a key read as empty, so searching for an empty key finds the first of
        // them.
        if (buttonKey(action) == key)
            return action;
    }
    return nullptr;
}

QToolButton *ToolBarRoutines::buttonWidget(const QToolBar *toolbar, const QString &key)
{
    QAction *action = button(toolbar, key);
    // The cast gives null when the action's widget is no tool button, as for a separator.
    return action ? qobject_cast<QToolButton *>(toolbar->widgetForAction(action)) : nullptr;
}

QString ToolBarRoutines::buttonKey(const QAction *button)
{
    return button ? button->property(kKeyProperty).toString() : QString();
}

qint32 ToolBarRoutines::buttonStyle(const QAction *button)
{
    // An action without the property reads as 0, the same as kStyleDefault.
    return button ? button->property(kStyleProperty).toInt() : 0;
}

QString ToolBarRoutines::buttonDescription(const QAction *button)
{
    return button ? button->property(kDescriptionProperty).toString() : QString();
}

QString ToolBarRoutines::buttonCaption(const QAction *button)
{
    return button ? button->property(kCaptionProperty).toString() : QString();
}

QString ToolBarRoutines::imageListName(const QToolBar *toolbar)
{
    return toolbar ? toolbar->property(kImageListProperty).toString() : QString();
}

void ToolBarRoutines::clear(QToolBar *toolbar)
{
    if (!toolbar)
        return;
    // This copy is needed because the toolbar's own list is empty after its clear, and the actions
    // still have to be reset.
    const QList<QAction *> buttons = toolbar->actions();
    // The toolbar may release the old button widgets later; their keys must not be found meanwhile.
    for (QAction *action : buttons) {
        if (QWidget *w = toolbar->widgetForAction(action))
            w->setObjectName(QString());
    }
    toolbar->clear();
    for (QAction *action : buttons) {
        // An invalid QVariant removes the property, so a surviving shared command no longer
        // answers to its old key.
        action->setProperty(kKeyProperty, QVariant());
        if (action->actionGroup())
            action->actionGroup()->removeAction(action);
        if (action->property(kOwnedProperty).toBool()) {
            // A click handler may be running on this action: release it later.
            action->setObjectName(QString());
            action->deleteLater();
        }
    }
    toolbar->setProperty(kImageListProperty, QString());
}

} // namespace scrivio
