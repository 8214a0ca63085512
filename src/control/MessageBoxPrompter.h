#pragma once

#include "Prompter.h"

#include <QPointer>
#include <QWidget>

namespace scrivio
{

// The Prompter the control uses when its container gives none: a modal QMessageBox whose text
// is always shown as plain text, never interpreted as rich text.
class MessageBoxPrompter : public Prompter
{
public:
    explicit MessageBoxPrompter(QWidget *owner = nullptr)
        : mOwner(owner)
    {
    }

    int ask(const QString &text, Buttons buttons, Icon icon, const QString &title) override;

private:
    QPointer<QWidget> mOwner;
};

} // namespace scrivio
