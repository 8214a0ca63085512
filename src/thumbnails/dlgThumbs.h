#pragma once

#include "GivenOrOwn.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;

namespace scrivio
{

class ImageList;
class Prompter;
class RasterImageList;
class cErrObject;
class cLeadImageFunctions;
class cUtilities;

// The thumbnail window "Thumbnail Viewer": one item per page of the document in the viewer,
// placeholders ("Page n", value 0) until the owner hands in the page image. It never fetches
// pages: a moment after it is shown or scrolled it asks for each visible placeholder with
// LoadThumbImage. Closing it by the user only hides it; unload() (or the destructor) is the real end,
// which stores its settings (section "dlgThumbs." of the per-user settings store).
//
// Status-returning members give 0 or the number recorded in ERRR under "dlgThumbs." + their name.
// Boxes go through the prompter set with setPrompter (none: every box gets its safe answer).
class dlgThumbs : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLoadDelayMs = 300;
    static constexpr qint32 kDefaultItemSizeFactor = 150;
    // The size factor stays within 1 .. kMaxItemSizeFactor view pixels, and an item's height
    // within kMaxItemExtent, so every item and its placeholder bitmap can be made and drawn.
    static constexpr qint32 kMaxItemSizeFactor = 1000;
    static constexpr int kMaxItemExtent = 4000;
    // Window place in twips when nothing (or a place off the screen) is stored.
    static constexpr qint16 kDefaultLeft = 1000;
    static constexpr qint16 kDefaultTop = 10;
    static constexpr qint16 kDefaultWidth = 5235;
    static constexpr qint16 kDefaultHeight = 8595;
    // Page height to width when the page shape is not known.
    static constexpr double kDefaultAspect = 14.0 / 8.5;

    explicit dlgThumbs(QWidget *parent = nullptr);
    ~dlgThumbs() override;

    qint32 Clear();
    qint32 DocID() const { return mDocID; }
    void setDocID(qint32 docID) { mDocID = docID; }
    // The three objects are not owned; reading one while none is set (or after it has gone)
    // creates one of this window's own and keeps it.
    cLeadImageFunctions *LeadHelp();
    void setLeadHelp(cLeadImageFunctions *help);
    cErrObject *ERRR();
    void setERRR(cErrObject *errors);
    cUtilities *Uts();
    void setUts(cUtilities *utilities);
    void setPrompter(Prompter *prompter) { mPrompter = prompter; }

    qint32 LoadFormPosition();
    qint32 SaveFormPosition();
    void StartLoadTimer();
    qint32 LoadThumbItemFromArray(const QByteArray &imageBytes, qint16 page, const QString &text);
    // As LoadThumbItemFromArray for a page already decoded (and perhaps already fitted).
    qint32 LoadThumbItemFromImage(const QImage &image, qint16 page, const QString &text);
    // The box an item's picture is fitted into (pixels).
    QSize thumbBox() const;
    qint32 LoadThumbWithEmptyItems(qint16 count, double aspect, bool clearFirst);

    qint32 ItemSizeFactor() const { return mItemSizeFactor; }
    // Takes factor kept within 1 .. kMaxItemSizeFactor.
    void setItemSizeFactor(qint32 factor);
    // 0-based index of the first visible item as recorded by the last LoadVisThumbs.
    qint32 firstVisibleIndex() const { return mFirstVisible; }
    // The window handle; its first use loads the window (toolbar, settings, place on the screen).
    WId hWnd();
    bool isLoaded() const { return mLoaded; }
    bool isLoadTimerActive() const;
    // The load delay runs and LoadVisThumbs, when it ends, will ask for a page: an item in view
    // still shows its placeholder. A delay that will ask for nothing is no work left to do.
    bool isLoadPending() const;
    // The pages whose items show their image (item value non-zero), ascending.
    QList<qint16> loadedPages() const;
    RasterImageList *imlThumbs() const { return mList; }

    // Commands of the toolbar and the menus.
    void LoadVisThumbs();
    void Thumbs_Smaller();
    void Thumbs_Larger();
    void SelectAllItems();
    void UnselectAllItems();
    void PrintSelectedItems();
    void CloseMe();
    void tlb_Thumbs_ButtonClick(const QString &key);
    void tlbThumbs_SetStyle();

    // The end of the window, requested by its owner: settings stored, objects released, closed.
    void unload();

Q_SIGNALS:
    // The user picked an item; page is the item's value (0 for a placeholder).
    void ItemSelected(qint16 page);
    // The user asks to print the selected items; pages[0] is the first page (the list's item 1).
    void PrintSelection(QList<qint16> &pages);
    // A visible placeholder needs the image of this page.
    void LoadThumbImage(qint16 page);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensureLoaded();
    void LoadSettings();
    void SaveSettings();
    void tlbThumbs_Init();
    void layoutWindow();
    void buildMenus();
    void waitForInsertionMarker();
    // Sets the item size and appends placeholders up to count (the shared steps of the two loaders).
    void fillPlaceholders(qint16 count, double aspect);
    void itemPicked(int index);
    // The last item in view when `first` is the first: a viewport's rows of columns, within the list.
    int lastVisibleFrom(int first) const;
    void listMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
    void toolbarMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
    void showBox(const QString &text);
    QString proc(const char *name) const;
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;
    QAction *menuItem(QMenu *menu, const char *name, const QString &text);

    cErrObject &errs() { return *ERRR(); }

    GivenOrOwn<cLeadImageFunctions> mLeadHelp;
    GivenOrOwn<cErrObject> mErrors;
    GivenOrOwn<cUtilities> mUtilities;
    Prompter *mPrompter = nullptr;

    qint32 mItemSizeFactor = kDefaultItemSizeFactor;
    // Height to width of the items as last given by a fill; Smaller and Larger keep it, so the
    // shape does not drift through the rounding of the item sizes.
    double mAspect = 1.0;
    qint32 mDocID = 0;
    qint32 mFirstVisible = 0;
    bool mLoaded = false;
    bool mUnloading = false;
    bool mUnloaded = false;

    RasterImageList *mList = nullptr;
    QToolBar *tlbThumbs = nullptr;
    QPushButton *cmdClose = nullptr;
    QTimer *tmrLoadVisThumbs = nullptr;
    QMenu *mnuPop = nullptr;
    QMenu *mnuPopup1 = nullptr;
    QAction *mnuPopToolbar = nullptr;
    QAction *mnuPopup1LargeButtons = nullptr;
    QAction *mnuPopup1SmallButtons = nullptr;
    QAction *mnuPopup1ButtonCaptions = nullptr;
    std::unique_ptr<ImageList> mLargeIcons;
    std::unique_ptr<ImageList> mSmallIcons;
};

} // namespace scrivio
