#pragma once

#include "DialogRunner.h"
#include "ImageView_p.h"
#include "Prompter.h"
#include "TempConfigHome.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace scrivio::test
{

// Texts from plain literals (the build forbids the implicit conversion).
inline QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *t : texts)
        list.append(QString::fromLatin1(t));
    return list;
}

// A control as a container creates it, with scripted boxes and dialogs and a private settings
// folder. The ambient font is fixed so the bag's Font default is known.
class ControlFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(config.isValid()); }

    std::unique_ptr<ImageView> makeControl(bool init = true, bool userMode = true)
    {
        auto view = std::make_unique<ImageView>();
        inside(view).setPrompter(&prompter);
        inside(view).setDialogRunner(&dialogs);
        Ambient ambient;
        ambient.Font = QFont(QStringLiteral("DejaVu Sans"), 10);
        ambient.BackColor = QColor(10, 20, 30);
        ambient.UserMode = userMode;
        view->setAmbient(ambient);
        view->resize(600, 400);
        if (init)
            inside(view).InitProperties();
        return view;
    }

    // The viewer's key handler with Shift+D: debug mode on (the box it shows is answered).
    static void toggleDebugMode(ImageView &view, ScriptedPrompter &prompter)
    {
        prompter.queue(Prompter::OK);
        qint16 key = 'D';
        qint16 shift = 1;
        inside(view).viewKeyDown(key, shift);
    }

    TempConfigHome config;
    ScriptedPrompter prompter;
    ScriptedDialogRunner dialogs;
};

} // namespace scrivio::test
