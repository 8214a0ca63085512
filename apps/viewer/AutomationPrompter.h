#pragma once

#include "Prompter.h"

#include <functional>

namespace scrivio
{

// The message boxes of an automated control: answered from the queue of the automation's
// "answer" command (the safe answer when the queue is empty) and reported to the observer.
class AutomationPrompter : public ScriptedPrompter
{
public:
    using Observer = std::function<void(const Box &box)>;
    void setObserver(Observer observer) { mObserver = std::move(observer); }
    int ask(const QString &text, Buttons buttons, Icon icon, const QString &title) override;

private:
    Observer mObserver;
};

} // namespace scrivio
