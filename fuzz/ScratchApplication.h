#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

// What a fuzz target that drives widgets makes once per run: an offscreen application, a settings
// folder of its own (XDG_CONFIG_HOME) and a scratch folder for every file the code under test
// writes. Targets never destroy it (Qt cannot be torn down safely from the exit handlers), so the
// folders are removed at exit.
struct ScratchApplication {
    // programName must live as long as the application: a static array of the caller.
    explicit ScratchApplication(char *programName)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char *argv[] = {programName, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        home = std::make_unique<QTemporaryDir>();
        work = std::make_unique<QTemporaryDir>();
        if (!home->isValid() || !work->isValid())
            std::abort();
        static ScratchApplication *self = this;
        std::atexit([] {
            self->home->remove();
            self->work->remove();
        });
        qputenv("XDG_CONFIG_HOME", home->path().toLocal8Bit());
    }

    QString file(const char *name) const { return work->filePath(QString::fromLatin1(name)); }

    std::unique_ptr<QApplication> app;
    // Made once the application exists, so they are named after the program.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> work;
};
