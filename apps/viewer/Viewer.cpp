/*
 * Hosts one control in a main window and carries it from its start to its termination. start()
 * gives the control its ambient values and properties, loads go through loadDocument(), which
 * records the request, and the control's PageChanged signal updates the title and the status bar.
 * finish() saves the control's properties and the viewer's settings before it terminates the
 * control, and it is reached both from an accepted window close and by a direct call. The recorded
 * request links these parts: reloading, failure messages and the saved settings all draw on it.
 */
#include "Viewer.h"

#include "AppInfo.h"
#include "DialogRunner.h"
#include "HostInterface.h"
#include "ImageView_p.h"
#include "OpenDialog.h"
#include "PlatformError.h"
#include "PropertyBag.h"
#include "SettingsStore.h"
#include "cPrinter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <cstdio>
#include <functional>

namespace scrivio
{

namespace
{

    const QString kViewerSection = QStringLiteral("Viewer");

    // The viewer's window: its close writes the bag while the control is whole, then ends the
    // control, before the window goes.
    class ViewerWindow : public QMainWindow
    {
    public:
        explicit ViewerWindow(std::function<void()> onClose)
            : mOnClose(std::move(onClose))
        {
        }

    protected:
        void closeEvent(QCloseEvent *event) override
        {
            QMainWindow::closeEvent(event);
            // A close that was refused leaves the window open, so the control must not be ended
            // then.
            if (event->isAccepted())
                mOnClose();
        }

    private:
        std::function<void()> mOnClose;
    };

} // namespace

// The close callback captures this while the members are still being built, which works because it
// runs only on a later close. The control is created after the window since the window is its
// parent and owner.
Viewer::Viewer(ViewerOptions options)
    : mOptions(std::move(options))
    , mWindow(std::make_unique<ViewerWindow>([this] {
        QString message;
        // A close has no caller to hand the message to, so it goes to standard error.
        if (!finish(&message))
            std::fprintf(stderr, "scrivio-viewer: %s\n", message.toLocal8Bit().constData());
    }))
    , mControl(new ImageView(mWindow.get()))
{
    mWindow->setObjectName(QStringLiteral("ScrivioViewerWindow"));
    mWindow->setWindowTitle(AppInfo::title());
    mWindow->setCentralWidget(mControl);
    mWindow->resize(mOptions.windowSize);
    mWindow->statusBar()->setObjectName(QStringLiteral("statusBar"));
    createMenus();
    // The window is the context object, so the connection ends with it and the lambda is not
    // called after the window is gone.
    QObject::connect(mControl, &ImageView::PageChanged, mWindow.get(), [this](qint32 docID, qint32 page) {
        pageChanged(docID, page);
    });
    QObject::connect(mControl, &ImageView::printedToPdf, mWindow.get(), [this](const QString &file) {
        // Kept in a member as well, because the status bar's message can be cleared or replaced
        // while containerState() still has to report it.
        mStatusLine = cPrinter::pdfWrittenText(file);
        mWindow->statusBar()->showMessage(mStatusLine);
    });
    // Nobody sees a headless window: its picture and its size are the control's alone.
    if (mOptions.headless) {
        mWindow->menuBar()->hide();
        mWindow->statusBar()->hide();
    }
}

// Without finish() nothing is written: the control's own destructor ends it.
Viewer::~Viewer() = default;

QStringList Viewer::hostEvents()
{
    return {QStringLiteral("Click"),
        QStringLiteral("DblClick"),
        QStringLiteral("KeyDown"),
        QStringLiteral("KeyPress"),
        QStringLiteral("KeyUp"),
        QStringLiteral("PrintJobBegin"),
        QStringLiteral("PrintJobBeginEX"),
        QStringLiteral("PrintJobFinish"),
        QStringLiteral("PageChanged"),
        QStringLiteral("BookmarkRequested")};
}

void Viewer::start()
{
    Ambient ambient;
    ambient.Font = QApplication::font();
    ambient.BackColor = mWindow->palette().color(QPalette::Window);
    // Design mode and UserMode are opposites: --design-mode makes UserMode false.
    ambient.UserMode = !mOptions.designMode;
    mControl->setAmbient(ambient);

    // A size given on the command line wins over the remembered one. The geometry is binary and is
    // stored as Base64 text; with no entry the decoded array is empty and the window keeps the
    // size from the constructor.
    if (!mOptions.headless && !mOptions.windowSizeGiven) {
        const QByteArray geometry = QByteArray::fromBase64(
            SettingsStore()
                .read(AppInfo::title(), kViewerSection, QStringLiteral("WindowGeometry"), QString())
                .toLatin1());
        if (!geometry.isEmpty())
            mWindow->restoreGeometry(geometry);
    }

    // A bag path without a file is a normal first start: the control gets its initial properties
    // and finish() creates the file.
    if (!mOptions.bagPath.isEmpty() && QFileInfo::exists(mOptions.bagPath)) {
        PropertyBag bag;
        QString why;
        if (!bag.loadIni(mOptions.bagPath, &why))
            throw PlatformError(err::kFileNotFound,
                QStringLiteral("The property bag %1 cannot be read; it is left as it is. %2")
                    .arg(mOptions.bagPath, why),
                QStringLiteral("scrivio-viewer"));
        inside(mControl).ReadProperties(bag);
    } else {
        inside(mControl).InitProperties();
    }

    // The puts come after the bag so that they override its values. The first failing put stops
    // the loop, and those before it stay applied.
    for (const auto &[name, value] : mOptions.puts) {
        try {
            HostInterface::put(*mControl, name, QJsonValue(value));
        } catch (const PlatformError &e) {
            // Number, source and help details pass through unchanged; only the description gains a
            // prefix such as "Name=abc: ".
            throw PlatformError(e.number(),
                QStringLiteral("%1=%2: %3").arg(name, value, e.description()),
                e.source(),
                e.helpFile(),
                e.helpContext());
        }
    }
}

qint32 Viewer::load()
{
    // The result 0 therefore also covers a start without --load, not just a successful load.
    if (!mOptions.loadDocID)
        return 0;
    return loadDocument(QString(), *mOptions.loadDocID, mOptions.loadPage);
}

void Viewer::createMenus()
{
    QMenu *file = mWindow->menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mOpenAction = file->addAction(QStringLiteral("&Open..."));
    mOpenAction->setObjectName(QStringLiteral("actOpen"));
    mOpenAction->setShortcut(QKeySequence::Open);
    QObject::connect(mOpenAction, &QAction::triggered, mWindow.get(), [this] { openDocument(); });
    mReloadAction = file->addAction(QStringLiteral("&Reload"));
    mReloadAction->setObjectName(QStringLiteral("actReload"));
    mReloadAction->setShortcut(QKeySequence::Refresh);
    // There is nothing to repeat until loadDocument() has stored a request, and it enables the
    // action then.
    mReloadAction->setEnabled(false);
    QObject::connect(mReloadAction, &QAction::triggered, mWindow.get(), [this] { reload(); });
    file->addSeparator();
    for (const char *key : {"PRINT", "QUICKPRINT"}) {
        // The control's own action is put into the menu, so its state needs no copying; a key
        // without an action is left out.
        if (QAction *a = mControl->commandAction(QString::fromLatin1(key)))
            file->addAction(a);
    }
    file->addSeparator();
    QAction *exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("actExit"));
    exit->setShortcut(QKeySequence::Quit);
    QObject::connect(exit, &QAction::triggered, mWindow.get(), [this] { mWindow->close(); });

    // The control's own commands; they are enabled and checked as its toolbar and image menu are.
    QMenu *view = mWindow->menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    const auto add = [&](const char *name) {
        // The image menu's items carry their menu texts already.
        if (QLatin1String(name).startsWith(QLatin1String("mnuPopup"))) {
            // These items are found by object name among the control's children and shared with
            // the image menu; a name that is not found adds nothing.
            if (QAction *menuItem = mControl->findChild<QAction *>(QString::fromLatin1(name)))
                view->addAction(menuItem);
            return;
        }
        QAction *command = mControl->commandAction(QString::fromLatin1(name));
        if (!command)
            return;
        // A toolbar command, whose text is its short caption ("Rotate" twice), is offered under its
        // tooltip and follows the command's enabled and checked state.
        QAction *item = view->addAction(command->text());
        // The key becomes part of the name, so ROTL gives actViewROTL.
        item->setObjectName(QStringLiteral("actView") + QString::fromLatin1(name));
        // The tooltip comes with the toolbar's button table, when the control builds its toolbar.
        const auto follow = [item, command] {
            item->setText(command->toolTip());
            item->setEnabled(command->isEnabled());
            item->setCheckable(command->isCheckable());
            item->setChecked(command->isChecked());
        };
        // The first call copies the present state; after that the command's changed signal repeats
        // it, which also brings in a tooltip set later.
        follow();
        QObject::connect(command, &QAction::changed, item, follow);
        // The item only forwards the click. The command does the work, and its change comes back
        // through follow.
        QObject::connect(item, &QAction::triggered, command, [command] { command->trigger(); });
    };
    for (const char *name : {"mnuPopupZoomIn",
             "mnuPopupZoomOut",
             "mnuPopupActualSize",
             "mnuPopupFitBest",
             "mnuPopupFitWidth",
             "mnuPopupFitHeight"})
        add(name);
    view->addSeparator();
    for (const char *name : {"ROTL", "ROTR", "mnuPopupGrayscale"})
        add(name);
    view->addSeparator();
    for (const char *name : {"PAGEPREV", "PAGENEXT", "PAGEGOTO", "THUMBS"})
        add(name);
}

bool Viewer::openDocument()
{
    SettingsStore store;
    OpenDialog dialog(mWindow.get());
    // The control's current address goes first, and the remembered server is used only when that
    // is empty.
    QString server = mControl->EngineAddress();
    if (server.isEmpty())
        server = store.read(AppInfo::title(), kViewerSection, QStringLiteral("LastServer"), QString());
    dialog.setServer(server);
    const qint32 lastDoc
        = store.read(AppInfo::title(), kViewerSection, QStringLiteral("LastDocument"), QStringLiteral("1")).toInt();
    // A shown document wins over the remembered one. Stored text that is not a number converts to
    // 0, which qMax raises to 1, the lowest number the dialog takes.
    dialog.setDocument(mControl->DocID() > 0 ? mControl->DocID() : qMax(1, lastDoc));
    dialog.setPage(1);
    if (inside(mControl).dialogRunner()->run(dialog) != QDialog::Accepted)
        return false;
    loadDocument(dialog.server(), dialog.document(), dialog.page());
    // True means that a load was asked for, not that it succeeded; loadDocument() has already put
    // a returned error into the status bar.
    return true;
}

qint32 Viewer::loadDocument(const QString &server, qint32 docID, qint16 page)
{
    // Stored before the call, so that a failed load can be repeated with Reload and pageChanged()
    // can name the document.
    mLastRequest = Request {server, docID, page};
    mReloadAction->setEnabled(true);
    mWindow->statusBar()->clearMessage();
    // The control clears the old document first; only a clearing after the call is a failure.
    mLoading = true;
    // While mLoading is set, pageChanged() does not report a cleared document as a failure; the
    // returned status decides instead.
    const qint32 status = mControl->LoadDocumentByDocID(docID, page, server);
    mLoading = false;
    if (status != 0)
        loadFailed(docID, QStringLiteral("error %1").arg(status));
    return status;
}

qint32 Viewer::reload()
{
    if (!mLastRequest)
        return 0;
    // Copied because loadDocument() takes the server by reference and overwrites mLastRequest.
    const Request r = *mLastRequest;
    return loadDocument(r.server, r.docID, r.page);
}

void Viewer::loadFailed(qint32 docID, const QString &why)
{
    // pageChanged() recognises this message by its first word, "Document ", so the two texts must
    // change together.
    mWindow->statusBar()->showMessage(
        QStringLiteral("Document %1 was not loaded (%2). File > Reload tries again.").arg(docID).arg(why));
}

void Viewer::pageChanged(qint32 docID, qint32 page)
{
    updateTitle();
    if (docID > 0 && page > 0) {
        // Only a failure message is removed once a page is shown; a text with another beginning
        // stays.
        if (mWindow->statusBar()->currentMessage().startsWith(QLatin1String("Document ")))
            mWindow->statusBar()->clearMessage();
        return;
    }
    // Cleared after a load had been asked for: the server refused the document or it failed.
    if (!mLoading && mLastRequest && docID == 0)
        loadFailed(mLastRequest->docID, QStringLiteral("the server's answer"));
}

void Viewer::updateTitle()
{
    // Read from the control rather than from the signal's arguments, so the title matches its
    // state at this moment.
    const qint32 doc = mControl->DocID();
    if (doc <= 0 || mControl->Page() <= 0) {
        mWindow->setWindowTitle(AppInfo::title());
        return;
    }
    mWindow->setWindowTitle(
        QStringLiteral("Document %1, page %2 - %3").arg(doc).arg(mControl->Page()).arg(AppInfo::title()));
}

bool Viewer::finish(QString *error)
{
    if (mFinished)
        return true;
    // Set before any work, so a call arriving during the steps below returns at once. Later calls
    // return true even if the first could not write the bag, so the error is reported once.
    mFinished = true;
    bool ok = true;
    // The bag is written while the control is whole: Terminate releases the event log, whose
    // level is the bag's last entry.
    if (!mOptions.bagPath.isEmpty()) {
        PropertyBag bag;
        inside(mControl).WriteProperties(bag);
        if (!bag.saveIni(mOptions.bagPath)) {
            // A failed write does not stop the method: the settings are still saved and the
            // control is still terminated.
            ok = false;
            if (error)
                *error = QStringLiteral("The property bag %1 cannot be written").arg(mOptions.bagPath);
        }
    }
    SettingsStore store;
    if (!mOptions.headless)
        store.save(AppInfo::title(),
            kViewerSection,
            QStringLiteral("WindowGeometry"),
            QString::fromLatin1(mWindow->saveGeometry().toBase64()));
    if (mLastRequest) {
        // An empty server in the request meant the control's own address, so that address is what
        // gets remembered.
        const QString server = mLastRequest->server.isEmpty() ? mControl->EngineAddress() : mLastRequest->server;
        store.save(AppInfo::title(), kViewerSection, QStringLiteral("LastServer"), server);
        // The shown document wins over the requested one: after a request for 7 and a move to 9, 9
        // is stored. If 7 failed and nothing is shown, 7 is stored.
        store.save(AppInfo::title(),
            kViewerSection,
            QStringLiteral("LastDocument"),
            QString::number(mControl->DocID() > 0 ? mControl->DocID() : mLastRequest->docID));
    }
    // Comes last because the steps above still read the control's address, document number and
    // properties.
    mControl->Terminate();
    return ok;
}

QJsonObject Viewer::containerState() const
{
    // An option that was not given is reported as JSON null, not as an empty string. A printer
    // file out.pdf is reported as "pdf:out.pdf", the form the command line takes.
    return {{QStringLiteral("bag"), mOptions.bagPath.isEmpty() ? QJsonValue() : QJsonValue(mOptions.bagPath)},
        {QStringLiteral("designMode"), mOptions.designMode},
        {QStringLiteral("printer"),
            mOptions.printerPdf.isEmpty() ? QJsonValue() : QJsonValue(QStringLiteral("pdf:") + mOptions.printerPdf)},
        {QStringLiteral("headless"), mOptions.headless},
        {QStringLiteral("statusLine"), mStatusLine}};
}

} // namespace scrivio
