#pragma once

#include "GivenOrOwn.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace scrivio
{

class DialogRunner;
class RasterView;
class cErrObject;

// The about box (application title, version, one line of description) and the image information
// box that describes the page a raster view shows. Both are shown modally through a DialogRunner.
class dlgAbout : public QDialog
{
    Q_OBJECT
public:
    explicit dlgAbout(QWidget *parent = nullptr);
    ~dlgAbout() override;

    // The error object ShowImageInfo records in. The dialog has its own until a caller gives it
    // another (not owned); reading it after the given one has gone falls back to the own one.
    cErrObject *ERRR() const;
    void setERRR(cErrObject *errors);

    // Turns the dialog into the image information box for what the view shows and, unless it is
    // already visible, runs it through the runner (exec() without one) until it is closed.
    // Returns 0, or the number recorded in ERRR (the dialog is then not shown).
    qint32 ShowImageInfo(RasterView *view, const QString &DocID, DialogRunner *runner = nullptr);

    // The text of the image information box for a view, without the dialog. Throws a
    // PlatformError (11, division by zero) for a page whose resolution is 0.
    static QString imageInfoText(RasterView *view, const QString &DocID);

private:
    QLineEdit *txtAppName;
    QLineEdit *txtAppVersion;
    QPlainTextEdit *txtDesc;
    QPushButton *cmdOK;
    mutable GivenOrOwn<cErrObject> mErrors;
};

} // namespace scrivio
