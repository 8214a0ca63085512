#pragma once

// The inside of ImageView: its state, children, owned objects and procedures. The control's own
// sources, the programs shipped beside it (the container, the Designer plugin) and the tests include
// this header; hosts see only ImageView.h.

#include "ImageView.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QToolBar;

namespace scrivio
{

class AsyncReader;
class PrintJob;
class PrintJobHost;
class DialogRunner;
class ImageList;
class KeyMap;
class MessageBoxPrompter;
class ControlPrompter;
class PlatformError;
class PrivateTempDir;
class Prompter;
class PropertyBag;
class RasterView;
class SettingsStore;
class ThumbnailHost;
class ToolBarRoutines;
class ThumbnailFeed;
class TransferDriver;
class TransferHost;
class cLeadImageFunctions;
class cErrObject;
class cLogEvent;
class cUtilities;

// ImageView's one implementation object. Its procedures carry the control's fixed names; the
// host's members of ImageView forward here, catching what a procedure lets out.
class ImageViewPrivate : public QObject
{
public:
    explicit ImageViewPrivate(ImageView *control);
    ~ImageViewPrivate() override;

    static ImageViewPrivate *get(ImageView *control) { return control->d.get(); }
    static const ImageViewPrivate *get(const ImageView *control) { return control->d.get(); }

    ImageView *const q;

    // The default key text: the default of the setting "DefaultPublicKey" (section "Settings").
    static const char *const kDefaultPublicKeySetting;
    static const char *const kDefaultPublicKeySettingDefault;
    // Mouse pointers of ViewPointer.
    static constexpr int kPointerDefault = 0;
    static constexpr int kPointerHourglass = 13;

    // ---- Host interface: properties ----
    QString MachineName() const;
    QString UserLogin() const;
    bool NoR() const { return mNoR; }
    void setNoR(bool value) { mNoR = value; }
    qint16 PrintPageCount() const { return mPrintPageCount; }
    QString PrintPageSelection() const { return mPrintPageSelection; }
    qint32 DocID() const { return mDocID; }
    void setDocID(qint32 value);
    qint32 Page() const { return mPage; }
    void setPage(qint32 value);
    qint32 PageCount() const;
    bool DfPrintAllPages() const { return mDfPrintAllPages; }
    void setDfPrintAllPages(bool value);
    ImageView::fpPaperSize DfPrintPaperSize() const { return mDfPrintPaperSize; }
    void setDfPrintPaperSize(ImageView::fpPaperSize value);
    ImageView::fpPageNumStyle PrintPageNumStyle() const { return mPrintPageNumStyle; }
    void setPrintPageNumStyle(ImageView::fpPageNumStyle value);
    bool ThumbsAvailable() const { return mThumbsAvailable; }
    void setThumbsAvailable(bool value);
    bool PrintCancelJob() const { return mPrintCancelJob; }
    void setPrintCancelJob(bool value) { mPrintCancelJob = value; }
    qint16 PrintCapFontSize() const { return mPrintCapFontSize; }
    void setPrintCapFontSize(qint16 value);
    bool PrintPageNums() const { return mPrintPageNums; }
    void setPrintPageNums(bool value);
    QString PrintImageDesc() const { return mPrintImageDesc; }
    void setPrintImageDesc(const QString &value);
    bool PrintCoverSheet() const { return mPrintCoverSheet; }
    void setPrintCoverSheet(bool value);
    QString PrintUserName() const { return mPrintUserName; }
    void setPrintUserName(const QString &value);
    QString PrintItemDesc() const { return mPrintItemDesc; }
    void setPrintItemDesc(const QString &value);
    QString PrintFee() const { return mPrintFee; }
    void setPrintFee(const QString &value);
    QString Delimiter() const { return mDelimiter; }
    void setDelimiter(const QString &value);
    QString PublicKey() const { return mPublicKey; }
    void setPublicKey(const QString &value);
    qint32 EncBytes() const { return mEncBytes; }
    void setEncBytes(qint32 value);
    QString PrintCaption() const { return mPrintCaption; }
    void setPrintCaption(const QString &value);
    QString EngineAddress() const { return mEngineAddress; }
    void setEngineAddress(const QString &value);
    qint32 FetchDelay() const;
    void setFetchDelay(qint32 value);
    qint32 ResizeDelay() const;
    void setResizeDelay(qint32 value);
    qint32 PrefetchPages() const { return mPrefetchPages; }
    void setPrefetchPages(qint32 value);
    ImageView::BorderStyleConstants BorderStyle() const { return mBorderStyle; }
    void setBorderStyle(ImageView::BorderStyleConstants value);
    ImageView::LogEventLevel MinLogLevel() const;
    void setMinLogLevel(ImageView::LogEventLevel value);
    QString LogFileName() const;
    void setLogFileName(const QString &value);
    bool BookmarkAvailable() const { return mBookmarkAvailable; }
    void setBookmarkAvailable(bool value);
    quint32 BackColor() const { return mBackColor; }
    void setBackColor(quint32 value);
    quint32 ForeColor() const { return mForeColor; }
    void setForeColor(quint32 value);
    bool Enabled() const { return q->isEnabled(); }
    void setEnabledProperty(bool value);
    QFont Font() const { return q->font(); }
    void setFontProperty(const QFont &value);
    QString KeyBindings() const;
    void setKeyBindings(const QString &value);

    // ---- Host interface: methods ----
    void Refresh();
    void clearCache();
    qint32 Clear();
    qint32 LoadDocumentByDocID(qint32 DocID, qint16 PageNum = 1, const QString &EngineAddress = QString());
    // The last recorded error; every argument is an out-argument, the optional ones may be left off.
    qint32 GetLastError(
        QVariant &Number, QVariant &Source, QVariant &Description, QVariant &HelpFile, QVariant &HelpContext);
    qint32 GetLastError(QVariant &Number, QVariant &Source, QVariant &Description, QVariant &HelpFile);
    qint32 GetLastError(QVariant &Number, QVariant &Source, QVariant &Description);
    qint32 GetLastError(QVariant &Number, QVariant &Source);
    qint32 GetLastError(QVariant &Number);

    // ---- Container side ----
    // Not owned. Without one the control asks through its own MessageBoxPrompter.
    void setPrompter(Prompter *prompter);
    Prompter *prompter() const;
    // Not owned. Without one dialogs run with exec().
    void setDialogRunner(DialogRunner *runner);
    DialogRunner *dialogRunner() const;
    void setAmbient(const Ambient &ambient);
    const Ambient &ambient() const { return mAmbient; }
    void AmbientChanged(const QString &name);
    void InitProperties();
    void ReadProperties(const PropertyBag &bag);
    void WriteProperties(PropertyBag &bag) const;
    // A host put or get by property name, as a script does it: the value is read the way the
    // platform reads it (text as a number, 13 when it is none, 6 when it does not fit the
    // property's width; True/False), then the put runs and may throw its own error (380 ...).
    // An unknown name is error 438. Throws PlatformError.
    void hostPut(const QString &name, const QVariant &value);
    QVariant hostGet(const QString &name) const;
    // PropertyChanged was called since the last WriteProperties.
    bool isDirty() const { return mDirty; }
    // The end of the control: settings written, document cleared, objects released. Runs once.
    void Terminate();
    bool isTerminated() const { return mTerminated; }
    // No download pending (none the control waits for and none still running), no fetch-delay,
    // thumbnail or resize-hold timer running.
    bool isIdle() const;
    QJsonObject automationState() const;

    // The bag entries in the order of the persistence sequences.
    struct BagEntry {
        QString key;
        QString property;
        // The table's default; invalid for "Font" (the ambient font) and "PublicKey" (the setting).
        QVariant defaultValue;
        // InitProperties gives the property its default through the put.
        bool initPut;
    };
    static const QList<BagEntry> &bagEntries();
    // The default of a bag entry for this control (Font: the ambient font; PublicKey: the setting).
    QVariant bagDefault(const QString &key) const;

    // ---- Inside the control (other parts of the control call these; hosts do not) ----
    void UpdateUI();
    // 0, or the number recorded by the error object.
    qint32 ShowStatus(const QString &text, qint16 value, qint16 maximum, bool show);
    void DebugWrite(const QString &text);
    bool debugMode() const { return mDebugMode; }
    int ViewPointer() const { return mViewPointer; }
    void setViewPointer(int pointer);
    // The toolbar's click, for a button key; a key the toolbar does not hold is a message.
    void tlbImage_ButtonClick(const QString &key);
    // The control's layout routine (twips, applied in pixels).
    void layoutChildren();
    // The viewer's key handler: virtual-key code and shift state (1 Shift, 2 Ctrl, 4 Alt). Runs the
    // command the key map binds to the key, then raises KeyDown; false when the map has no command
    // for the key (the key then belongs to the host).
    bool viewKeyDown(qint16 &keyCode, qint16 &shift);
    const KeyMap &keyMap() const { return *mKeyMap; }
    // The view's grayscale display as the grayscale commands see it (the held value while a
    // resize suspends it).
    bool IsGrayscale() const;
    void SetGrayscale(bool on);

    cErrObject *errorObject() const { return mErrors.get(); }
    // The imaging object ("LeadImageHelp"): view commands, saved views, page loading.
    cLeadImageFunctions *imageHelp() const { return LeadImageHelp.get(); }
    cLogEvent *eventLog() const { return mLog.get(); }
    RasterView *rasterView() const { return lvrImage; }
    QToolBar *toolBar() const { return tlbImage; }
    QMenu *buttonStyleMenu() const { return mnuPopup1; }
    QMenu *imageMenu() const { return mnuPopupImage; }
    const ImageList &largeImages() const;
    const ImageList &smallImages() const;
    // The command action of a button key (shared by the toolbar button and its popup item).
    QAction *commandAction(const QString &key) const;
    // The tooltip a toolbar button shows: the button table's text and the keys of its command.
    QString buttonToolTip(const QString &key) const;
    qint32 grayHold() const { return mGrayHold; }
    // The debug window's text: newest line first, each line ended by CR LF.
    const QString &debugWindowText() const { return mDebugText; }

    // ---- The host contract ----
    // OLE colours (0x00BBGGRR, or 0x80000000 + a system colour index) and the colours shown.
    static QColor shownColor(quint32 ole);
    static quint32 oleColor(const QColor &color);
    // Runs a host member: a PlatformError (or any other exception) it lets out is recorded under
    // source, reported by errorOccurred and swallowed; inside hostPut it goes on to the caller.
    void hostCall(const QString &source, const std::function<void()> &body);
    // The new-control initialisation for a control no container initialised.
    void ensureInitialised();
    // Emits the NOTIFY signals and busyChanged for what changed since the last call.
    void notifyChanges();
    // Follows the control's top-level window, so that its close ends the control.
    void watchWindow();
    bool windowEvent(QObject *watched, QEvent *event);

    // The control's own events (ImageView forwards them) and its children's.
    void resizeEvent(QResizeEvent *event);
    void showEvent(QShowEvent *event);
    void mousePressEvent(QMouseEvent *event);
    void mouseReleaseEvent(QMouseEvent *event);
    void mouseDoubleClickEvent(QMouseEvent *event);
    void keyPressEvent(QKeyEvent *event);
    void keyReleaseEvent(QKeyEvent *event);
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool controlEvent(QEvent *event, bool &result);

    void UserControl_Initialize();
    // Makes the private page folder when there is none yet; throws PlatformError 75 with the reason.
    void usePageFolder();
    // Takes the caps on outside input from the settings (section "Settings").
    void applyInputLimits();
    void createChildren();
    void createMenus();
    void createCommands();
    void PropertyChanged(const QString &name);
    void commonTail(bool restoring, const PropertyBag *bag);
    void putBagValue(const BagEntry &entry, const QVariant &value);
    QVariant readBagValue(const BagEntry &entry) const;
    bool designMode() const { return !mAmbient.UserMode; }
    void applyColors();
    void applyBorder();
    void updateFocusFrame();
    void resizeHandling();
    void tmrResizeDelay_Timer();
    void tmrDelay_Timer();
    // Asks for the pages of the PrefetchPages after the shown page that are neither cached nor
    // on their way; their answers only fill the cache, as answers for another page always do.
    void prefetchAfterShownPage();
    void tlbImage_Init();
    void tlbImage_SetStyle();
    void tlbImage_MouseDown(qint16 button, qint16 shift, float x, float y);
    void mnuPopup1LargeButtons_Click();
    void mnuPopup1SmallButtons_Click();
    void mnuPopup1ButtonCaptions_Click();
    void mnuDebug_Click();
    // The view's mouse handlers and the image popup menu's own items.
    void lvrImage_MouseDown(qint16 button, qint16 shift, float x, float y);
    void lvrImage_MouseUp(qint16 button, qint16 shift, float x, float y);
    void lvrImage_RubberBand();
    void prepareImageMenu();
    void mnuPopupGrayscale_Click();
    void mnuPopupFitBest_Click();
    void mnuPopupAbout_Click();
    void mnuPopupImageInfo_Click();
    // Zoom In, Zoom Out and Actual Size, at the end of the image popup menu.
    void createZoomCommands();
    // The icon lists drawn for the toolbar's background; false when they already were.
    bool makeImageLists();
    void mnuPopupZoom_Click(const char *handler, int step);
    // The image popup menu at a place in the view's viewport, as a right click shows it.
    void showImageMenu(QPoint viewportPos);
    // A key press that reached the view or the surface: the key handler, KeyPress, and the host's
    // share of keys the map does not hold.
    void surfaceKey(QKeyEvent *event, bool fromSurface);
    bool mapsKey(const QKeyEvent *event) const;
    cLeadImageFunctions &viewCommands() const;
    void checkImaging(qint32 status) const;
    void txtPage_Change();
    void fitPageText();
    // The note over the page view while the page asked for is still on its way.
    void updateLoadingNote();
    // Centres the loading note over the view; `measure` sizes it to its text first.
    void placeLoadingNote(bool measure);
    cErrObject &errs() const;
    SettingsStore &settings() const;

    // Navigation, view commands, printing, transfers and thumbnails behind the buttons.
    qint32 LoadPage(qint16 &page, bool &delayed, bool forThumbnail);
    bool IsPageCached(qint16 page) const;
    qint32 DisplayPage(qint16 page);
    void FetchWithDelay(qint16 page);
    qint32 imgPagePrev();
    qint32 imgPageNext();
    qint32 imgPageGoto();
    void requestBookmark();
    bool imgDisplayed() const;
    void imgRotateRight();
    void imgRotateLeft();
    void imgFitHeight();
    void imgFitWidth();
    void imgSelection();
    void imgPan();
    void imgPrintPages();
    void imgPrintCurrentOnly();
    qint32 CancelDownloads();
    qint32 ShowThumbNails();
    qint32 PostImageToThumbnail(qint32 page);
    // The thumbnail window's selection for the print job.
    void fThumbNails_PrintSelection(QList<qint16> &pages);
    qint32 DoInitialContact();
    qint32 GetPageCount(qint32 docID);
    qint32 FetchPageFromServer(qint32 docID, qint16 page);

    // The thumbnail feed's and the transfer driver's views of the control (ImageView.cpp).
    class ThumbAdapter;
    class TransferAdapter;
    QSize thumbViewBitmapSize() const;
    void transferPutProperty(const QString &property, const QVariant &value);
    void transferSetButtonEnabled(const QString &key, bool enabled);

    // Owned objects. The two adapters come first so that they outlive the feed and the driver.
    std::unique_ptr<ThumbAdapter> mThumbHost;
    std::unique_ptr<TransferAdapter> mTransferHost;
    mutable std::unique_ptr<cErrObject> mErrors;
    std::unique_ptr<cLogEvent> mLog;
    std::unique_ptr<cUtilities> mUtilities;
    // The protocol object: builds the requests and reads the server's answers.
    // Page files: the private folder the downloads are written to, removed at the end of the control.
    std::unique_ptr<PrivateTempDir> mPageFolder;
    std::unique_ptr<AsyncReader> mReader;
    // Owns Packager2, the protocol object.
    std::unique_ptr<TransferDriver> mTransfer;
    // The thumbnail window fThumbNails and the control's side of it.
    std::unique_ptr<ThumbnailFeed> mThumbs;
    std::unique_ptr<cLeadImageFunctions> LeadImageHelp;
    std::unique_ptr<ToolBarRoutines> mToolBarRoutines;
    std::unique_ptr<MessageBoxPrompter> mOwnPrompter;
    // What prompter() hands out: the boxes of the host's prompter or of mOwnPrompter, in one style.
    std::unique_ptr<ControlPrompter> mControlPrompter;
    std::unique_ptr<DialogRunner> mOwnDialogRunner;
    std::unique_ptr<SettingsStore> mSettings;
    Prompter *mPrompter = nullptr;
    DialogRunner *mDialogRunner = nullptr;
    // The print job and its view of the control (ImageViewPrint.cpp): a child object made by the first job.
    class PrintHost;
    PrintHost *mPrintHost = nullptr;
    PrintJob &printJob();
    Ambient mAmbient;

    // Children.
    QToolBar *tlbImage = nullptr;
    RasterView *lvrImage = nullptr;
    QLineEdit *txtPage = nullptr;
    QLineEdit *txtCacheLoad = nullptr;
    QProgressBar *pgbPrintCache = nullptr;
    QLabel *lblLoading = nullptr;
    QPlainTextEdit *txtDebug = nullptr;
    QFrame *shpBorder = nullptr;
    QFrame *shpGotFocus = nullptr;
    QWidget *pctTabForward = nullptr;
    QTimer *tmrResizeDelay = nullptr;
    // A new text of the shown loading note waits for its size and place until the next turn of the
    // event loop: a host setting many pages in a row has it measured once.
    bool mLoadingNotePlacePending = false;
    // The same for the page text's box.
    bool mPageTextSizePending = false;
    // UpdateUI's index of the toolbar's buttons by key; dropped whenever an action joins or leaves
    // the toolbar.
    std::optional<QHash<QString, QAction *>> mButtonsByKey;
    QTimer *tmrDelay = nullptr;
    QMenu *mnuPopup1 = nullptr;
    QAction *mnuPopup1LargeButtons = nullptr;
    QAction *mnuPopup1SmallButtons = nullptr;
    QAction *mnuPopup1ButtonCaptions = nullptr;
    QMenu *mnuPopupImage = nullptr;
    QAction *mnuDebug = nullptr;
    QMap<QString, QAction *> mCommands;
    std::unique_ptr<ImageList> imlLarge;
    std::unique_ptr<ImageList> imlSmall;
    std::unique_ptr<KeyMap> mKeyMap;
    // A key press of the view that the map does not hold, on its way up to the host.
    const QEvent *mPassedOnKey = nullptr;
    int mWheelZoomRest = 0;
    bool mDarkIcons = false;

    // Control state.
    qint32 mDocID = 0;
    qint16 mPage = 0;
    qint16 mPageCount = 0;
    // Not dimensioned until the first clearCache.
    QStringList mPagePaths;
    QList<bool> mThumbRequests;
    bool mInitialContact = false;
    QMap<QString, QString> mPendingRequests;
    // Counts Clear calls, so that a load superseded during its contact wait ends there.
    quint64 mLoadSerial = 0;
    QString mUserLogin;
    QString mMachineName;
    qint32 mGrayHold = -1;
    bool mDebugMode = false;
    int mViewPointer = kPointerDefault;
    mutable bool mDirty = false;
    bool mTerminated = false;
    bool mHasFocus = false;
    QString mDebugText;
    // Positions and sizes of the children in twips, as the layout routine set them.
    QRect mToolbarTwips {40, 40, 0, 0};
    QSize mPageTextTwips;

    // Backing fields of the stored properties.
    bool mNoR = false;
    qint16 mPrintPageCount = 0;
    QString mPrintPageSelection;
    bool mDfPrintAllPages = false;
    ImageView::fpPaperSize mDfPrintPaperSize = ImageView::psDefault;
    ImageView::fpPageNumStyle mPrintPageNumStyle = ImageView::pnPrintJobPageNums;
    bool mThumbsAvailable = false;
    bool mPrintCancelJob = false;
    qint16 mPrintCapFontSize = 12;
    bool mPrintPageNums = true;
    QString mPrintImageDesc;
    bool mPrintCoverSheet = false;
    QString mPrintUserName;
    QString mPrintItemDesc;
    QString mPrintFee;
    QString mDelimiter;
    QString mPublicKey;
    qint32 mEncBytes = 1640;
    qint32 mPrefetchPages = 0;
    QString mPrintCaption;
    QString mEngineAddress;
    ImageView::BorderStyleConstants mBorderStyle = ImageView::ccNone;
    bool mBookmarkAvailable = false;
    quint32 mBackColor = ImageView::kSystemButtonFace;
    quint32 mForeColor = ImageView::kSystemButtonText;

    // The host contract.
    // InitProperties or ReadProperties ran (or a first show or load ran InitProperties).
    bool mInitialised = false;
    // Properties a host put before the control was initialised: the new-control initialisation
    // leaves them as the host set them.
    QStringList mHostSet;
    // hostPut is running: a refused put goes on to its caller as PlatformError.
    int mThrowingPuts = 0;
    QPointer<QWidget> mWatchedWindow;
    // Values last reported by the NOTIFY signals and busyChanged.
    qint32 mNotifiedDocID = 0;
    qint32 mNotifiedPage = 0;
    qint32 mNotifiedPageCount = 0;
    bool mNotifiedBusy = false;
};

// While one lives, what a host member of the control refuses goes on to the caller as
// PlatformError instead of errorOccurred: the automation answers such a put with an error reply.
class RefusalsThrow
{
public:
    explicit RefusalsThrow(QObject *object)
        : d(qobject_cast<ImageView *>(object) ? ImageViewPrivate::get(qobject_cast<ImageView *>(object)) : nullptr)
    {
        if (d)
            ++d->mThrowingPuts;
    }
    ~RefusalsThrow()
    {
        if (d)
            --d->mThrowingPuts;
    }
    RefusalsThrow(const RefusalsThrow &) = delete;
    RefusalsThrow &operator=(const RefusalsThrow &) = delete;

private:
    ImageViewPrivate *d;
};

// The inside of a control, for the programs and tests that reach it.
inline ImageViewPrivate &inside(ImageView &control)
{
    return *ImageViewPrivate::get(&control);
}
inline ImageViewPrivate &inside(ImageView *control)
{
    return *ImageViewPrivate::get(control);
}
inline ImageViewPrivate &inside(const std::unique_ptr<ImageView> &control)
{
    return *ImageViewPrivate::get(control.get());
}
inline const ImageViewPrivate &inside(const ImageView &control)
{
    return *ImageViewPrivate::get(&control);
}
inline const ImageViewPrivate &inside(const ImageView *control)
{
    return *ImageViewPrivate::get(control);
}

} // namespace scrivio
