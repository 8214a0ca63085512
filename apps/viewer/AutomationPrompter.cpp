/*
 * Lets the base class settle the answer first, then passes the newest recorded box to the
 * observer.
 */
#include "AutomationPrompter.h"

namespace scrivio
{

int AutomationPrompter::ask(const QString &text, Buttons buttons, Icon icon, const QString &title)
{
    const int answer = ScriptedPrompter::ask(text, buttons, icon, title);
    if (mObserver)
        mObserver(boxes().last());
    return answer;
}

} // namespace scrivio
