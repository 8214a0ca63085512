#include "Viewer.h"

#include "AppInfo.h"
#include "HostInterface.h"
#include "ImageView.h"
#include "PlatformError.h"
#include "PropertyBag.h"

#include <QApplication>
#include <QFileInfo>

namespace scrivio
{

Viewer::Viewer(ViewerOptions options)
    : mOptions(std::move(options))
    , mControl(new ImageView(&mWindow))
{
    mWindow.setObjectName(QStringLiteral("ScrivioViewerWindow"));
    mWindow.setWindowTitle(AppInfo::title());
    mWindow.setCentralWidget(mControl);
    mWindow.resize(mOptions.windowSize);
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
    ambient.BackColor = mWindow.palette().color(QPalette::Window);
    ambient.UserMode = !mOptions.designMode;
    mControl->setAmbient(ambient);

    if (!mOptions.bagPath.isEmpty() && QFileInfo::exists(mOptions.bagPath)) {
        PropertyBag bag;
        QString why;
        if (!bag.loadIni(mOptions.bagPath, &why))
            throw PlatformError(err::kFileNotFound,
                QStringLiteral("The property bag %1 cannot be read; it is left as it is. %2")
                    .arg(mOptions.bagPath, why),
                QStringLiteral("scrivio-viewer"));
        mControl->ReadProperties(bag);
    } else {
        mControl->InitProperties();
    }

    for (const auto &[name, value] : mOptions.puts) {
        try {
            HostInterface::put(*mControl, name, QJsonValue(value));
        } catch (const PlatformError &e) {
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
    if (!mOptions.loadDocID)
        return 0;
    return mControl->LoadDocumentByDocID(*mOptions.loadDocID, mOptions.loadPage);
}

bool Viewer::finish(QString *error)
{
    if (mFinished)
        return true;
    mFinished = true;
    bool ok = true;
    // The bag is written while the control is whole: Terminate releases the event log, whose
    // level is the bag's last entry.
    if (!mOptions.bagPath.isEmpty()) {
        PropertyBag bag;
        mControl->WriteProperties(bag);
        if (!bag.saveIni(mOptions.bagPath)) {
            ok = false;
            if (error)
                *error = QStringLiteral("The property bag %1 cannot be written").arg(mOptions.bagPath);
        }
    }
    mControl->Terminate();
    return ok;
}

QJsonObject Viewer::containerState() const
{
    return {{QStringLiteral("bag"), mOptions.bagPath.isEmpty() ? QJsonValue() : QJsonValue(mOptions.bagPath)},
        {QStringLiteral("designMode"), mOptions.designMode},
        {QStringLiteral("printer"),
            mOptions.printerPdf.isEmpty() ? QJsonValue() : QJsonValue(QStringLiteral("pdf:") + mOptions.printerPdf)},
        {QStringLiteral("headless"), mOptions.headless}};
}

} // namespace scrivio
