/*
 * Drives the viewer's window through its menus, dialogs, title and status bar while a local
 * document server feeds the control inside it. The fixture writes three generated pages for
 * document 4711, starts servers over them and builds viewers whose boxes and dialogs are answered
 * from scripted queues. A test queues an answer, triggers the command that asks for it, and polls
 * with waitUntil because loading and printing finish later. Settings live in the fixture's
 * temporary directory, so viewers within one test share them, and each test ends its viewers with
 * finish().
 */
#include "DialogRunner.h"
#include "DocServer.h"
#include "ImageView_p.h"
#include "Prompter.h"
#include "ServerOptions.h"
#include "ToolBarRoutines.h"
#include "Viewer.h"
#include "ViewerOptions.h"
#include "WaitUntil.h"
#include "cPrinter.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace scrivio
{
namespace
{

    QStringList strings(std::initializer_list<const char *> texts)
    {
        QStringList list;
        for (const char *t : texts)
            list.append(QString::fromLatin1(t));
        return list;
    }

    // A 1-bit 300 dpi page of noise (large enough not to be taken for a text answer).
    QByteArray pagePng(int page)
    {
        QImage mono(300, 300, QImage::Format_Mono);
        // The page number is the seed: a page looks the same in each run, and different pages get
        // different noise.
        QRandomGenerator noise {quint32(page)};
        // Noise hardly compresses, so the PNG stays near its raw size of 300 * 300 / 8 = 11250
        // bytes; a blank page would shrink to very little.
        for (int y = 0; y < mono.height(); ++y)
            for (int x = 0; x < mono.width(); ++x)
                mono.setPixel(x, y, noise.bounded(2));
        // 300 dots per inch / 0.0254 metres per inch = 11811 dots per metre, rounded.
        mono.setDotsPerMeterX(11811);
        mono.setDotsPerMeterY(11811);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        mono.save(&buffer, "PNG");
        return bytes;
    }

    // The viewer's window as a person uses it, on a real control and a document server on
    // 127.0.0.1; the person's answers to the boxes and dialogs are scripted.
    class ViewerWindow : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(dir.isValid());
            previousConfig = qgetenv("XDG_CONFIG_HOME");
            qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
            // The server reads one directory per document number with one image per page, here
            // docs/4711/1.png to 3.png.
            const QString docs = dir.filePath(QStringLiteral("docs"));
            QDir().mkpath(docs + QStringLiteral("/4711"));
            for (int page = 1; page <= 3; ++page) {
                QFile file(docs + QStringLiteral("/4711/%1.png").arg(page));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(pagePng(page));
            }
        }
        void TearDown() override
        {
            for (auto &s : servers)
                s->stop();
            // The printer choice is static and outlives the test that made it; without the reset,
            // a later test would still print to this test's PDF.
            cPrinter::ResetCurrentPrinter();
            qputenv("XDG_CONFIG_HOME", previousConfig);
        }

        // Starts another server over the fixture's documents and returns the address to enter in
        // the open dialog. Extra switches are appended, for example to inject a fault. The server
        // stays owned by the fixture and runs until TearDown stops it.
        QString startServer(const QStringList &switches = {})
        {
            ServerOptions options;
            QString error;
            EXPECT_TRUE(options.parse(
                QStringList {QStringLiteral("--docs"), dir.filePath(QStringLiteral("docs"))} + switches, &error))
                << error.toStdString();
            servers.push_back(std::make_unique<DocServer>(options));
            EXPECT_TRUE(servers.back()->start(&error)) << error.toStdString();
            return servers.back()->engineUrl();
        }

        // Builds, starts and shows a viewer whose questions are answered by the fixture. The
        // caller owns it and should let it go before the fixture ends, because the control keeps
        // using the fixture's prompter and dialog runner.
        std::unique_ptr<Viewer> makeViewer(const QStringList &args = {})
        {
            QString error;
            bool help = false;
            const auto options
                = ViewerOptions::parse(QStringList {QStringLiteral("scrivio-viewer")} + args, error, help);
            EXPECT_TRUE(options.has_value()) << error.toStdString();
            auto viewer = std::make_unique<Viewer>(options.value_or(ViewerOptions {}));
            // Both are installed before start(), so that even a box raised during startup meets
            // the script and not a real modal dialog that nobody would close.
            inside(viewer->control()).setPrompter(&prompter);
            inside(viewer->control()).setDialogRunner(&dialogs);
            viewer->start();
            viewer->window().show();
            return viewer;
        }

        // Queues the answer first, because openDocument() runs the dialog and takes its answer
        // during the call. On return the load has only been requested; callers must wait for the
        // page themselves. A fatal failure here ends this helper, not the calling test.
        void openWith(Viewer &viewer, const QString &server, int doc, int page)
        {
            dialogs.queue(QStringLiteral("dlgOpen"),
                {{QStringLiteral("txtServer"), server},
                    {QStringLiteral("spnDocument"), doc},
                    {QStringLiteral("spnPage"), page}},
                QStringLiteral("cmdOK"));
            ASSERT_TRUE(viewer.openDocument());
        }

        // Lists a menu's texts in order, with "-" for a separator. The name is the QMenu's object
        // name and has to exist below the menu bar, since the result is used directly.
        static QStringList menuItems(Viewer &viewer, const char *menu)
        {
            QStringList texts;
            const auto *m = viewer.window().menuBar()->findChild<QMenu *>(QString::fromLatin1(menu));
            for (QAction *a : m->actions())
                texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
            return texts;
        }

        QTemporaryDir dir;
        QByteArray previousConfig;
        // Held by pointer so that a server keeps its address when the vector grows.
        std::vector<std::unique_ptr<DocServer>> servers;
        ScriptedPrompter prompter;
        // Shared by the viewers of a test, so its record of shown dialogs runs on from one viewer
        // to the next.
        ScriptedDialogRunner dialogs;
    };

    TEST_F(ViewerWindow, OpenDialogLoadsTheDocumentTheTitleNamesIt)
    {
        const QString url = startServer();
        auto viewer = makeViewer();
        EXPECT_EQ(viewer->window().windowTitle(), QStringLiteral("ScrivioInet2"));
        EXPECT_FALSE(viewer->reloadAction()->isEnabled());
        QStringList unnamed;
        // The observer is called while the dialog is open and again once it has closed; only in
        // the first case can its widgets be inspected. It collects widgets that take the keyboard
        // focus but have no accessible name, which a screen reader could not announce.
        dialogs.setObserver([&](const ScriptedDialogRunner::Shown &shown, bool closed) {
            if (closed)
                return;
            // Found by name among the window's descendants, so the dialog must have the window as
            // its parent.
            const auto *dialog = viewer->window().findChild<QDialog *>(shown.name);
            ASSERT_NE(dialog, nullptr);
            for (QWidget *w : dialog->findChildren<QWidget *>()) {
                // Qt's own parts (the spin boxes' text fields) are read out through their owners.
                if (w->focusPolicy() != Qt::NoFocus && !w->objectName().isEmpty()
                    && !w->objectName().startsWith(QLatin1String("qt_"))
                    && QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty())
                    unnamed.append(w->objectName());
            }
        });
        openWith(*viewer, url, 4711, 2);
        // The dialog has come and gone inside openWith(), so the list is already complete here.
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char(' ')).toStdString();
        // Idle alone is not enough, as the control is idle before the load begins too; the page
        // number shows that the load has arrived.
        ASSERT_TRUE(
            test::waitUntil([&] { return viewer->control().isIdle() && viewer->control().Page() == 2; }, 30000));
        EXPECT_EQ(viewer->window().windowTitle(), QStringLiteral("Document 4711, page 2 - ScrivioInet2"));
        // Paging inside the control, not through the window's own command, must update the title
        // as well.
        inside(viewer->control()).tlbImage_ButtonClick(QStringLiteral("PAGENEXT"));
        ASSERT_TRUE(
            test::waitUntil([&] { return viewer->control().isIdle() && viewer->control().Page() == 3; }, 30000));
        EXPECT_EQ(viewer->window().windowTitle(), QStringLiteral("Document 4711, page 3 - ScrivioInet2"));

        // Cancelled, the dialog changes nothing.
        dialogs.queue(QStringLiteral("dlgOpen"), {}, QStringLiteral("cmdCancel"));
        EXPECT_FALSE(viewer->openDocument());
        EXPECT_EQ(viewer->control().DocID(), 4711);
        EXPECT_EQ(dialogs.unexpected(), 0);
        // The observer refers to local variables of this test, while the dialog runner belongs to
        // the fixture and lives longer, so it is removed before they go.
        dialogs.setObserver({});
        viewer->finish();
    }

    TEST_F(ViewerWindow, MenusCarryTheControlsCommands)
    {
        const QString url = startServer();
        auto viewer = makeViewer();
        // The File menu is compared as a whole, order and separators included; an ampersand marks
        // the access key. The View menu is only searched for the entries that must be there, so
        // others may be added.
        EXPECT_EQ(menuItems(*viewer, "mnuFile"),
            strings({"&Open...", "&Reload", "-", "&Print", "Quick Print", "-", "E&xit"}));
        const QStringList view = menuItems(*viewer, "mnuView");
        for (const char *text :
            {"Zoom In", "Zoom Out", "Actual Size", "Fit &Best", "Fit &Width", "Fit &Height", "&Grayscale"})
            EXPECT_TRUE(view.contains(QString::fromLatin1(text))) << text;
        for (const char *text : {"Rotate left", "Rotate right", "Previous page", "Next page", "Goto page"})
            EXPECT_TRUE(view.contains(QString::fromLatin1(text))) << text;
        // The View menu's actions are named "actView" followed by the key of the control's button.
        // With no document loaded, there is no next page to go to.
        QAction *next = viewer->window().findChild<QAction *>(QStringLiteral("actViewPAGENEXT"));
        ASSERT_NE(next, nullptr);
        EXPECT_FALSE(next->isEnabled());
        openWith(*viewer, url, 4711, 1);
        ASSERT_TRUE(
            test::waitUntil([&] { return viewer->control().isIdle() && viewer->control().Page() == 1; }, 30000));
        // The page commands follow the control's buttons and act on the control.
        ASSERT_TRUE(test::waitUntil([&] { return next->isEnabled(); }, 30000));
        next->trigger();
        ASSERT_TRUE(
            test::waitUntil([&] { return viewer->control().isIdle() && viewer->control().Page() == 2; }, 30000));
        // The same actions as the control's: enabled together, and they act on the control.
        QAction *zoomIn = viewer->control().commandAction(QStringLiteral("ZOOMIN"));
        ASSERT_TRUE(zoomIn->isEnabled());
        // Actual size gives a known start of 100 percent, whatever zoom the page was loaded with.
        // One step in from there gives 110; the tolerance only absorbs floating-point rounding.
        viewer->control().commandAction(QStringLiteral("ACTUALSIZE"))->trigger();
        zoomIn->trigger();
        EXPECT_NEAR(inside(viewer->control())
                        .automationState()
                        .value(QStringLiteral("view"))
                        .toObject()
                        .value(QStringLiteral("zoom"))
                        .toDouble(),
            110,
            1e-9);
        viewer->finish();
    }

    TEST_F(ViewerWindow, RemembersItsPlaceAndTheLastServerAndDocument)
    {
        const QString url = startServer();
        {
            // The first viewer is finished and destroyed before the second one is built, so
            // whatever the second knows must have come through the saved settings.
            auto viewer = makeViewer();
            viewer->window().resize(720, 530);
            openWith(*viewer, url, 4711, 1);
            ASSERT_TRUE(test::waitUntil([&] { return viewer->control().isIdle(); }, 30000));
            ASSERT_TRUE(viewer->finish());
        }
        auto viewer = makeViewer();
        EXPECT_EQ(viewer->window().size(), QSize(720, 530));
        // Cancelled at once: the dialog is opened only to read the values it was prefilled with.
        dialogs.queue(QStringLiteral("dlgOpen"), {}, QStringLiteral("cmdCancel"));
        viewer->openDocument();
        // One dialog was shown by the first viewer and one by the second, so last() is the
        // prefilled one.
        ASSERT_EQ(dialogs.shown().size(), 2);
        EXPECT_EQ(dialogs.shown().last().texts.value(QStringLiteral("txtServer")), url);
        EXPECT_EQ(dialogs.shown().last().texts.value(QStringLiteral("spnDocument")), QStringLiteral("4711"));
        viewer->finish();
        // --size wins over the remembered size.
        auto sized = makeViewer({QStringLiteral("--size"), QStringLiteral("400x300")});
        // The remembered size is still 720x530 at this point, so 400x300 can only come from the
        // switch.
        EXPECT_EQ(sized->window().size(), QSize(400, 300));
        sized->finish();
    }

    TEST_F(ViewerWindow, AFailedLoadSaysSoAndReloadTriesAgain)
    {
        // The server refuses the document's page count once; the viewer clears after its message.
        const QString url = startServer({QStringLiteral("--fault-special=4711:pc@1")});
        auto viewer = makeViewer();
        // Queued before the load, since the failure message appears while the test is waiting and
        // needs its answer then.
        prompter.queue(Prompter::OK);
        openWith(*viewer, url, 4711, 1);
        ASSERT_TRUE(test::waitUntil([&] { return viewer->control().isIdle() && prompter.boxes().size() == 1; }, 30000));
        // Clearing comes after the message box, so it gets a wait of its own; DocID 0 means that
        // no document is loaded.
        ASSERT_TRUE(test::waitUntil([&] { return viewer->control().DocID() == 0; }, 30000));
        // The control has already forgotten the document, yet the message names 4711: the window
        // remembers what was asked for, and Reload depends on that.
        EXPECT_EQ(viewer->window().statusBar()->currentMessage(),
            QStringLiteral("Document 4711 was not loaded (the server's answer). File > Reload tries again."));
        ASSERT_TRUE(viewer->reloadAction()->isEnabled());
        // The fault applies to the first request only, so the same document now loads. Success
        // must also remove the old failure text from the status bar.
        viewer->reloadAction()->trigger();
        ASSERT_TRUE(
            test::waitUntil([&] { return viewer->control().isIdle() && viewer->control().Page() == 1; }, 30000));
        EXPECT_EQ(viewer->control().DocID(), 4711);
        EXPECT_TRUE(viewer->window().statusBar()->currentMessage().isEmpty());
        EXPECT_EQ(viewer->window().windowTitle(), QStringLiteral("Document 4711, page 1 - ScrivioInet2"));
        viewer->finish();
    }

    TEST_F(ViewerWindow, ShowsWhereAPrintedPdfWent)
    {
        const QString url = startServer();
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        // Selected before the viewer exists, and for the whole process; TearDown undoes it.
        ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + pdf));
        auto viewer = makeViewer();
        openWith(*viewer, url, 4711, 1);
        ASSERT_TRUE(
            test::waitUntil([&] { return viewer->control().isIdle() && viewer->control().Page() == 1; }, 30000));
        inside(viewer->control()).tlbImage_ButtonClick(QStringLiteral("QUICKPRINT"));
        // The file can exist while it is still being written, so the control must be idle as well.
        ASSERT_TRUE(test::waitUntil([&] { return viewer->control().isIdle() && QFile::exists(pdf); }, 30000));
        // Compared with the function that builds the text, so the wording is kept in one place.
        EXPECT_EQ(viewer->window().statusBar()->currentMessage(), cPrinter::pdfWrittenText(pdf));
        viewer->finish();
    }

} // namespace
} // namespace scrivio
