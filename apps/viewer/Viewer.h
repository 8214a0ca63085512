#pragma once

#include "ViewerOptions.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <optional>

class QAction;

namespace scrivio
{

class ImageView;

// The container: a window holding one ImageView, the control's property bag and ambient
// properties, and the host puts and the load of the command line. Beside the control's own menus
// (right click on the toolbar and on the page) the window has a File menu (Open, Reload, the print
// commands, Exit) and a View menu carrying the control's view and page commands; its title names
// the document and page shown, its status bar says where a printed PDF went and how to retry a
// failed load. The window's size and place and the last server, document and page are remembered
// in the per-user settings (section "Viewer").
class Viewer
{
public:
    explicit Viewer(ViewerOptions options);
    ~Viewer();
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    // The ambient properties, then ReadProperties from the bag when its file exists (else
    // InitProperties), then the host puts of the command line in order. Throws PlatformError:
    // a bag file that exists but cannot be read (53), or the error of a failing put, with the
    // put named in its description.
    void start();
    // LoadDocumentByDocID for --load; 0 or the status the control returned.
    qint32 load();
    // The Open dialog (through the control's dialog runner), prefilled with the last server,
    // document and page; OK loads that document. False when it was cancelled.
    bool openDocument();
    // Loads a document from a server (an empty address keeps EngineAddress) and remembers it for
    // Reload; 0 or the status the control returned.
    qint32 loadDocument(const QString &server, qint32 docID, qint16 page);
    // The last document asked for, again.
    qint32 reload();
    QAction *openAction() const { return mOpenAction; }
    QAction *reloadAction() const { return mReloadAction; }
    // The end of the control: WriteProperties into the bag file (with --bag), then Terminate.
    // Runs once; closing the window runs it too. False with a message when the bag file cannot be
    // written.
    bool finish(QString *error = nullptr);
    bool finished() const { return mFinished; }

    QMainWindow &window() { return *mWindow; }
    ImageView &control() { return *mControl; }
    const ViewerOptions &options() const { return mOptions; }
    // The container settings reported by the automation's state command.
    QJsonObject containerState() const;

    // The host events of the control, in interface order.
    static QStringList hostEvents();

private:
    void createMenus();
    void updateTitle();
    void pageChanged(qint32 docID, qint32 page);
    void loadFailed(qint32 docID, const QString &why);

    ViewerOptions mOptions;
    std::unique_ptr<QMainWindow> mWindow;
    ImageView *mControl;
    QAction *mOpenAction = nullptr;
    QAction *mReloadAction = nullptr;
    bool mFinished = false;
    // The last document asked for: what Reload loads again.
    struct Request {
        QString server;
        qint32 docID = 0;
        qint16 page = 1;
    };
    std::optional<Request> mLastRequest;
    bool mLoading = false;
    QString mStatusLine; // where the last PDF went, as the status line said it
};

} // namespace scrivio
