/*
 * Makes one pass of the event loop, with a one-shot timer ending an idle wait.
 */
#include "EventWait.h"

#include <QEventLoop>
#include <QTimer>

namespace scrivio
{

void EventWait::yield()
{
    QEventLoop loop;
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.start(kWakeUpMs);
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace scrivio
