#pragma once

#include "ViewerOptions.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QStringList>

namespace scrivio
{

class ImageView;

// The container: a window holding one ImageView, the control's property bag and ambient
// properties, and the host puts and the load of the command line. The control's menus are its
// own (right click on the toolbar and on the page); the window adds none.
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
    // The end of the control: WriteProperties into the bag file (with --bag), then Terminate.
    // Runs once. False with a message when the bag file cannot be written.
    bool finish(QString *error = nullptr);
    bool finished() const { return mFinished; }

    QMainWindow &window() { return mWindow; }
    ImageView &control() { return *mControl; }
    const ViewerOptions &options() const { return mOptions; }
    // The container settings reported by the automation's state command.
    QJsonObject containerState() const;

    // The host events of the control, in interface order.
    static QStringList hostEvents();

private:
    ViewerOptions mOptions;
    QMainWindow mWindow;
    ImageView *mControl;
    bool mFinished = false;
};

} // namespace scrivio
