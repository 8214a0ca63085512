/*
 * Looks up the target anew for each box, so objects can keep one prompter pointer while the host
 * changes the real one.
 */
#include "ControlPrompter.h"

#include "AppInfo.h"

namespace scrivio
{

ControlPrompter::ControlPrompter(std::function<Prompter *()> target)
    : mTarget(std::move(target))
{
}

int ControlPrompter::ask(const QString &text, Buttons buttons, Icon icon, const QString &title)
{
    Prompter *target = mTarget ? mTarget() : nullptr;
    if (!target)
        return safeAnswer(buttons);
    return target->ask(withLineFeeds(text), buttons, icon, title.isEmpty() ? AppInfo::title() : title);
}

QString ControlPrompter::withLineFeeds(QString text)
{
    // Pairs go first; otherwise one "\r\n" would end as two line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace scrivio
