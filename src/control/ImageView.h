#pragma once

#include "Ambient.h"
#include "scrivio_export.h"

#include <QColor>
#include <QFont>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class QAction;

namespace scrivio
{

class ImageViewPrivate;

// The document-image viewer control. Hosts embed it, set its properties, call its methods and
// receive its events (the host interface below, under fixed names). The control's children carry
// fixed objectNames: tlbImage, lvrImage, txtPage, txtCacheLoad, pgbPrintCache, txtDebug, shpBorder,
// shpGotFocus, pctTabForward, the timers tmrResizeDelay and tmrDelay, the menus mnuPopup1 and
// mnuPopupImage with their items, and a QToolButton per button key on the toolbar.
//
// No member lets an exception out. A put the control refuses (PublicKey with empty text: 380;
// Page out of 16 bits: 6) keeps the old value, is recorded where GetLastError finds it and is
// reported by errorOccurred. A control that no container initialised is initialised as a new
// control when it is first shown (or first asked to load); it ends when its window closes or
// Terminate() is called, and its destructor only releases: no signal comes from it.
class SCRIVIO_EXPORT ImageView : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("TypeLibrary", "ScrivioInet2 2.0")
    Q_CLASSINFO("ProgID", "ScrivioInet2.ImageView")

    // The host interface, in interface order (dispatch ids and help strings: typeLibrary()).
    Q_PROPERTY(QString MachineName READ MachineName)
    Q_PROPERTY(QString UserLogin READ UserLogin)
    Q_PROPERTY(bool NoR READ NoR WRITE setNoR DESIGNABLE false)
    Q_PROPERTY(qint16 PrintPageCount READ PrintPageCount)
    Q_PROPERTY(QString PrintPageSelection READ PrintPageSelection)
    Q_PROPERTY(qint32 DocID READ DocID WRITE setDocID NOTIFY docIDChanged DESIGNABLE false)
    Q_PROPERTY(qint32 Page READ Page WRITE setPage NOTIFY currentPageChanged DESIGNABLE false)
    Q_PROPERTY(qint32 PageCount READ PageCount NOTIFY pageCountChanged DESIGNABLE false)
    Q_PROPERTY(bool DfPrintAllPages READ DfPrintAllPages WRITE setDfPrintAllPages)
    Q_PROPERTY(fpPaperSize DfPrintPaperSize READ DfPrintPaperSize WRITE setDfPrintPaperSize)
    Q_PROPERTY(fpPageNumStyle PrintPageNumStyle READ PrintPageNumStyle WRITE setPrintPageNumStyle)
    Q_PROPERTY(bool ThumbsAvailable READ ThumbsAvailable WRITE setThumbsAvailable)
    Q_PROPERTY(bool PrintCancelJob READ PrintCancelJob WRITE setPrintCancelJob DESIGNABLE false)
    Q_PROPERTY(qint16 PrintCapFontSize READ PrintCapFontSize WRITE setPrintCapFontSize)
    Q_PROPERTY(bool PrintPageNums READ PrintPageNums WRITE setPrintPageNums)
    Q_PROPERTY(QString PrintImageDesc READ PrintImageDesc WRITE setPrintImageDesc)
    Q_PROPERTY(bool PrintCoverSheet READ PrintCoverSheet WRITE setPrintCoverSheet)
    Q_PROPERTY(QString PrintUserName READ PrintUserName WRITE setPrintUserName)
    Q_PROPERTY(QString PrintItemDesc READ PrintItemDesc WRITE setPrintItemDesc)
    Q_PROPERTY(QString PrintFee READ PrintFee WRITE setPrintFee)
    Q_PROPERTY(QString Delimiter READ Delimiter WRITE setDelimiter)
    Q_PROPERTY(QString PublicKey READ PublicKey WRITE setPublicKey DESIGNABLE false)
    Q_PROPERTY(qint32 EncBytes READ EncBytes WRITE setEncBytes)
    Q_PROPERTY(QString PrintCaption READ PrintCaption WRITE setPrintCaption)
    Q_PROPERTY(QString EngineAddress READ EngineAddress WRITE setEngineAddress)
    Q_PROPERTY(qint32 FetchDelay READ FetchDelay WRITE setFetchDelay)
    Q_PROPERTY(qint32 ResizeDelay READ ResizeDelay WRITE setResizeDelay)
    Q_PROPERTY(BorderStyleConstants BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(LogEventLevel MinLogLevel READ MinLogLevel WRITE setMinLogLevel)
    Q_PROPERTY(QString LogFileName READ LogFileName WRITE setLogFileName)
    Q_PROPERTY(bool BookmarkAvailable READ BookmarkAvailable WRITE setBookmarkAvailable)
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor DESIGNABLE false)
    Q_PROPERTY(quint32 ForeColor READ ForeColor WRITE setForeColor DESIGNABLE false)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledProperty)
    Q_PROPERTY(QFont Font READ Font WRITE setFontProperty)
    // Beyond the host interface: the control's key bindings in the text form of KeyMap (persisted
    // under the bag key "KeyBindings"); a text naming an unknown command or key is refused with 380.
    Q_PROPERTY(QString KeyBindings READ KeyBindings WRITE setKeyBindings)
    // How many pages after the shown one are fetched in the background (persisted).
    Q_PROPERTY(qint32 PrefetchPages READ PrefetchPages WRITE setPrefetchPages)
    // BackColor and ForeColor as colours, for form editors: a put stores the colour's OLE value
    // (0x00BBGGRR); a get gives the colour shown, system colours resolved.
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor foregroundColor READ foregroundColor WRITE setForegroundColor)

public:
    // Paper sizes; the non-zero values are the device-mode paper codes, 0 the printer's default.
    enum fpPaperSize : qint32 {
        psDefault = 0,
        psLetter = 1,
        psLetterSmall = 2,
        psTabloid = 3,
        psLedger = 4,
        psLegal = 5,
        psStatement = 6,
        psExecutive = 7,
        psA3 = 8,
        psA4 = 9,
        psA4Small = 10,
        psA5 = 11,
        psB4 = 12,
        psB5 = 13,
        psFolio = 14,
        psQuarto = 15,
        ps10x14 = 16,
        ps11x17 = 17,
        psNote = 18,
        psEnv9 = 19,
        psEnv10 = 20,
        psEnv11 = 21,
        psEnv12 = 22,
        psEnv14 = 23,
        psCSheet = 24,
        psDSheet = 25,
        psESheet = 26,
        psEnvDL = 27,
        psEnvC3 = 29,
        psEnvC4 = 30,
        psEnvC5 = 28,
        psEnvC6 = 31,
        psEnvC65 = 32,
        psEnvB4 = 33,
        psEnvB5 = 34,
        psEnvB6 = 35,
        psEnvItaly = 36,
        psEnvMonarch = 37,
        psEnvPersonal = 38,
        psFanfoldUS = 39,
        psFanfoldStdGerman = 40,
        psFanfoldLglGerman = 41,
        psUser = 256,
    };
    Q_ENUM(fpPaperSize)

    enum fpPageNumStyle : qint32 {
        pnPrintJobPageNums = 0,
        pnSourceDocPageNums = 1,
    };
    Q_ENUM(fpPageNumStyle)

    // Values of BorderStyle and of MinLogLevel.
    enum BorderStyleConstants : qint32 { ccNone = 0, ccFixedSingle = 1 };
    Q_ENUM(BorderStyleConstants)
    enum LogEventLevel : qint32 { evlError = 1, evlWarning = 2, evlInformation = 4 };
    Q_ENUM(LogEventLevel)

    // OLE colours: 0x00BBGGRR, or 0x80000000 + a system colour index.
    static constexpr quint32 kSystemButtonFace = 0x8000000Fu;
    static constexpr quint32 kSystemButtonText = 0x80000012u;

    explicit ImageView(QWidget *parent = nullptr);
    ~ImageView() override;

    // ---- Host interface: properties ----
    QString MachineName() const;
    QString UserLogin() const;
    bool NoR() const;
    void setNoR(bool value);
    qint16 PrintPageCount() const;
    QString PrintPageSelection() const;
    qint32 DocID() const;
    void setDocID(qint32 value);
    qint32 Page() const;
    void setPage(qint32 value);
    qint32 PageCount() const;
    bool DfPrintAllPages() const;
    void setDfPrintAllPages(bool value);
    fpPaperSize DfPrintPaperSize() const;
    void setDfPrintPaperSize(fpPaperSize value);
    fpPageNumStyle PrintPageNumStyle() const;
    void setPrintPageNumStyle(fpPageNumStyle value);
    bool ThumbsAvailable() const;
    void setThumbsAvailable(bool value);
    bool PrintCancelJob() const;
    void setPrintCancelJob(bool value);
    qint16 PrintCapFontSize() const;
    void setPrintCapFontSize(qint16 value);
    bool PrintPageNums() const;
    void setPrintPageNums(bool value);
    QString PrintImageDesc() const;
    void setPrintImageDesc(const QString &value);
    bool PrintCoverSheet() const;
    void setPrintCoverSheet(bool value);
    QString PrintUserName() const;
    void setPrintUserName(const QString &value);
    QString PrintItemDesc() const;
    void setPrintItemDesc(const QString &value);
    QString PrintFee() const;
    void setPrintFee(const QString &value);
    QString Delimiter() const;
    void setDelimiter(const QString &value);
    QString PublicKey() const;
    void setPublicKey(const QString &value);
    qint32 EncBytes() const;
    void setEncBytes(qint32 value);
    QString PrintCaption() const;
    void setPrintCaption(const QString &value);
    QString EngineAddress() const;
    void setEngineAddress(const QString &value);
    qint32 FetchDelay() const;
    void setFetchDelay(qint32 value);
    qint32 ResizeDelay() const;
    void setResizeDelay(qint32 value);
    // How many of the pages after a shown page are fetched in the background (0 to
    // kMaxPrefetchPages; 0: none, a page is fetched only when it is asked for). Others: 380.
    qint32 PrefetchPages() const;
    void setPrefetchPages(qint32 value);
    static constexpr qint32 kMaxPrefetchPages = 32;
    BorderStyleConstants BorderStyle() const;
    void setBorderStyle(BorderStyleConstants value);
    LogEventLevel MinLogLevel() const;
    void setMinLogLevel(LogEventLevel value);
    QString LogFileName() const;
    void setLogFileName(const QString &value);
    bool BookmarkAvailable() const;
    void setBookmarkAvailable(bool value);
    quint32 BackColor() const;
    void setBackColor(quint32 value);
    quint32 ForeColor() const;
    void setForeColor(quint32 value);
    bool Enabled() const;
    void setEnabledProperty(bool value);
    QFont Font() const;
    void setFontProperty(const QFont &value);
    QString KeyBindings() const;
    void setKeyBindings(const QString &value);

    // ---- Host interface: methods ----
    Q_INVOKABLE void Refresh();
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE qint32 Clear();
    Q_INVOKABLE qint32 LoadDocumentByDocID(qint32 DocID, qint16 PageNum = 1, const QString &EngineAddress = QString());
    // The last recorded error; every argument is an out-argument, the optional ones may be left off.
    Q_INVOKABLE qint32 GetLastError(
        QVariant &Number, QVariant &Source, QVariant &Description, QVariant &HelpFile, QVariant &HelpContext);
    Q_INVOKABLE qint32 GetLastError(QVariant &Number, QVariant &Source, QVariant &Description, QVariant &HelpFile);
    Q_INVOKABLE qint32 GetLastError(QVariant &Number, QVariant &Source, QVariant &Description);
    Q_INVOKABLE qint32 GetLastError(QVariant &Number, QVariant &Source);
    Q_INVOKABLE qint32 GetLastError(QVariant &Number);

    // ---- For Qt hosts ----
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QColor foregroundColor() const;
    void setForegroundColor(const QColor &color);
    // The toolbar's commands, for the host's own menus and shortcuts; each is enabled (and, for
    // PAN and SELECTION, checked) together with its toolbar button. Names: commandNames().
    QAction *commandAction(const QString &name) const;
    static QList<QString> commandNames();
    // No download pending, no fetch delay, resize hold or thumbnail decode running, and no thumbnail
    // load delay that will still ask for a page; busyChanged reports changes.
    bool isIdle() const;
    // The container's ambient properties (font, background colour, user or design mode).
    void setAmbient(const Ambient &ambient);
    const Ambient &ambient() const;
    void AmbientChanged(const QString &name);
    // The end of the control: settings written, document cleared, windows closed, objects released.
    // Runs once; closing the control's window runs it too.
    void Terminate();
    bool isTerminated() const;
    // The whole host interface as JSON, in interface order (names, dispatch ids, help strings).
    static QJsonDocument typeLibrary();

Q_SIGNALS:
    // ---- Host interface: events (by-reference arguments may be changed by a direct handler) ----
    void Click();
    void DblClick();
    void KeyDown(qint16 &KeyCode, qint16 &Shift);
    void KeyPress(qint16 &KeyAscii);
    void KeyUp(qint16 &KeyCode, qint16 &Shift);
    void PrintJobBegin(qint16 Pages, const QString &sData, bool &CancelJob);
    void PrintJobBeginEX(qint16 Pages, const QString &SelectedPages, const QString &sData, bool &CancelJob);
    void PrintJobFinish(qint16 Pages, const QString &sData);
    void PageChanged(qint32 DocID, qint32 Page);
    void BookmarkRequested(qint32 DocID, qint32 Page);

    // ---- For Qt hosts ----
    // NOTIFY signals of DocID, Page and PageCount.
    void docIDChanged(qint32 docID);
    void currentPageChanged(qint32 page);
    void pageCountChanged(qint32 pageCount);
    // The control began (true) or ended (false) waiting for downloads or timers; see isIdle().
    void busyChanged(bool busy);
    // A put or call the control refused or that failed; also recorded for GetLastError.
    void errorOccurred(qint32 number, const QString &source, const QString &description);
    // PropertyChanged(name) was called: a persisted property changed.
    void propertyChanged(const QString &name);
    // A print job's document went to this PDF file (the PDF printer was current).
    void printedToPdf(const QString &file);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    friend class ImageViewPrivate;
    std::unique_ptr<ImageViewPrivate> d;
};

} // namespace scrivio
