#pragma once

#include "Prompter.h"

#include <functional>

namespace scrivio
{

// The prompter the control and its objects ask: every box goes to the current target (the host's
// prompter or the control's own message boxes) with the application title where the box names
// none, and with line feeds as its only line breaks.
class ControlPrompter : public Prompter
{
public:
    // Called for every box; nullptr gives the box its safe answer.
    explicit ControlPrompter(std::function<Prompter *()> target);

    int ask(const QString &text, Buttons buttons, Icon icon, const QString &title) override;

    // "\r\n" and a lone "\r" become "\n".
    static QString withLineFeeds(QString text);

private:
    std::function<Prompter *()> mTarget;
};

} // namespace scrivio
