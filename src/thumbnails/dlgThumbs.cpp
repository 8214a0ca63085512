/*
 * Shows a document's pages as a grid of thumbnails and asks only for those in view. The list
 * starts with placeholders of value 0; scrolling or resizing restarts a timer, and when it ends
 * LoadVisThumbs emits LoadThumbImage for each placeholder in view. The owner answers through
 * LoadThumbItemFromImage, which swaps the placeholder for the page and stores its number as the
 * value. Form loading is put off until the window is first used and happens once; unload() stores
 * the settings and ends the window, while closing it merely hides it. The check marks of the two
 * menus hold the toolbar's style.
 */
#include "dlgThumbs.h"

#include "AppInfo.h"
#include "Conversions.h"
#include "EventWait.h"
#include "ImageList.h"
#include "PlatformError.h"
#include "Prompter.h"
#include "Raster.h"
#include "RasterImageList.h"
#include "SettingsStore.h"
#include "StepRunner.h"
#include "ToolBarRoutines.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cUtilities.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

// The artwork lives in this static library's resources, which must be registered by hand.
static void initThumbnailResources()
{
    // Q_INIT_RESOURCE declares a function of its own, so it has to be used outside any namespace;
    // that is why this helper stands at global scope.
    Q_INIT_RESOURCE(thumbicons);
}

namespace scrivio
{

namespace
{
    const QString kSection = QStringLiteral("dlgThumbs.");
    constexpr int kSizeStep = 10;

    // One toolbar entry. The key does three jobs: it names the button's action, picks its icon
    // from the artwork and selects the branch in tlb_Thumbs_ButtonClick.
    struct ToolRow {
        const char *key;
        qint32 style;
        const char *tooltip;
        const char *caption;
    };
    // The toolbar is filled in this order. A new button also needs a branch in
    // tlb_Thumbs_ButtonClick, or pressing it only shows the warning box.
    constexpr ToolRow kToolRows[] = {
        {"CLOSE", 0, "Close Thumbnails", "Close"},
        {"sep0", 3, "", ""},
        {"PRINT", 0, "Print Selected Pages", "Print"},
        {"sep1", 3, "", ""},
        {"SMALL", 0, "Make Thumbnails Smaller", "Smaller"},
        {"LARGE", 0, "Make Thumbnails Larger", "Larger"},
        {"sep2", 3, "", ""},
        {"SEL_ALL", 0, "Select All", "All"},
        {"SEL_NONE", 0, "Select None", "None"},
    };

    qint32 boundedFactor(qint32 factor)
    {
        return std::clamp(factor, qint32(1), dlgThumbs::kMaxItemSizeFactor);
    }

    // Item height for a width and a page shape, the product taken in single precision.
    int heightFor(qint32 width, double aspect)
    {
        // For width 50 and aspect 1.25 the product is 62.5, which rounds half to even to 62.
        const double h = double(float(width) * float(aspect));
        // Written as a negated comparison so that NaN ends here too; it also keeps the later
        // conversion to int in range.
        if (!(h < double(dlgThumbs::kMaxItemExtent)))
            return dlgThumbs::kMaxItemExtent;
        return std::max(1, int(conv::roundHalfEven(h)));
    }
} // namespace

// Builds the widgets and menus but leaves the toolbar's buttons and the window's place to
// ensureLoaded(), so that the owner can first hand in its error object and helpers.
dlgThumbs::dlgThumbs(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("dlgThumbs"));
    setWindowTitle(QStringLiteral("Thumbnail Viewer"));

    tlbThumbs = new QToolBar(this);
    tlbThumbs->setObjectName(QStringLiteral("tlbThumbs"));
    tlbThumbs->setMovable(false);
    tlbThumbs->setFloatable(false);
    tlbThumbs->installEventFilter(this);

    mList = new RasterImageList(this);
    connect(mList, &RasterImageList::itemPicked, this, &dlgThumbs::itemPicked);
    // A hidden window asks for no pages. The timer restarts on each scroll, so a steady drag leads
    // to one load run after it stops.
    connect(mList, &RasterImageList::scrolled, this, [this] {
        if (isVisible())
            StartLoadTimer();
    });
    connect(mList, &RasterImageList::resized, this, [this] {
        if (isVisible())
            StartLoadTimer();
    });
    connect(mList, &RasterImageList::mouseDown, this, &dlgThumbs::listMouseDown);

    // The close button answers Escape; the list fills the window, so the button itself stays hidden.
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->hide();
    connect(cmdClose, &QPushButton::clicked, this, &dlgThumbs::CloseMe);
    auto *escape = new QAction(this);
    escape->setObjectName(QStringLiteral("actCloseKey"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(escape, &QAction::triggered, cmdClose, &QPushButton::click);
    addAction(escape);

    tmrLoadVisThumbs = new QTimer(this);
    tmrLoadVisThumbs->setObjectName(QStringLiteral("tmrLoadVisThumbs"));
    tmrLoadVisThumbs->stop();
    tmrLoadVisThumbs->setInterval(kLoadDelayMs);
    connect(tmrLoadVisThumbs, &QTimer::timeout, this, &dlgThumbs::LoadVisThumbs);

    // The settings are written into the menus' check marks, so the menus have to exist first.
    buildMenus();
    LoadSettings();
}

dlgThumbs::~dlgThumbs()
{
    // Does nothing when the owner has unloaded the window already; otherwise a loaded form's
    // settings are stored here.
    unload();
}

QAction *dlgThumbs::menuItem(QMenu *menu, const char *name, const QString &text)
{
    QAction *action = text == QLatin1String("-") ? menu->addSeparator() : menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

void dlgThumbs::buildMenus()
{
    mnuPop = new QMenu(this);
    mnuPop->setObjectName(QStringLiteral("mnuPop"));
    connect(menuItem(mnuPop, "mnuPopClose", QStringLiteral("&Close Thumbnails")),
        &QAction::triggered,
        this,
        &dlgThumbs::CloseMe);
    menuItem(mnuPop, "mnuPopSep0", QStringLiteral("-"));
    connect(menuItem(mnuPop, "mnuPopPrint", QStringLiteral("&Print Selected")),
        &QAction::triggered,
        this,
        &dlgThumbs::PrintSelectedItems);
    menuItem(mnuPop, "mnuPopSep1", QStringLiteral("-"))->setVisible(false);
    QAction *larger = menuItem(mnuPop, "mnuPopLarger", QStringLiteral("&Larger Thumbs"));
    larger->setVisible(false);
    connect(larger, &QAction::triggered, this, &dlgThumbs::Thumbs_Larger);
    QAction *smaller = menuItem(mnuPop, "mnuPopSmaller", QStringLiteral("&Smaller Thumbs"));
    smaller->setVisible(false);
    connect(smaller, &QAction::triggered, this, &dlgThumbs::Thumbs_Smaller);
    menuItem(mnuPop, "mnuPopSep2", QStringLiteral("-"));
    connect(menuItem(mnuPop, "mnuPopSelAll", QStringLiteral("Select &All")),
        &QAction::triggered,
        this,
        &dlgThumbs::SelectAllItems);
    connect(menuItem(mnuPop, "mnuPopSelNone", QStringLiteral("Select &None")),
        &QAction::triggered,
        this,
        &dlgThumbs::UnselectAllItems);
    menuItem(mnuPop, "mnuPopSep4", QStringLiteral("-"));
    mnuPopToolbar = menuItem(mnuPop, "mnuPopToolbar", QStringLiteral("Show &Buttons"));
    mnuPopToolbar->setCheckable(true);
    // A checkable action inverts its own check mark before triggered arrives.
    connect(mnuPopToolbar, &QAction::triggered, this, &dlgThumbs::tlbThumbs_SetStyle);

    mnuPopup1 = new QMenu(this);
    mnuPopup1->setObjectName(QStringLiteral("mnuPopup1"));
    mnuPopup1LargeButtons = menuItem(mnuPopup1, "mnuPopup1LargeButtons", QStringLiteral("&Large Buttons"));
    mnuPopup1LargeButtons->setCheckable(true);
    connect(mnuPopup1LargeButtons, &QAction::triggered, this, [this] {
        // Setting both marks by hand makes the two entries exclusive. Picking the size already in
        // force would otherwise uncheck it, since a checkable action inverts its mark first.
        mnuPopup1LargeButtons->setChecked(true);
        mnuPopup1SmallButtons->setChecked(false);
        tlbThumbs_SetStyle();
    });
    mnuPopup1SmallButtons = menuItem(mnuPopup1, "mnuPopup1SmallButtons", QStringLiteral("&Small Buttons"));
    mnuPopup1SmallButtons->setCheckable(true);
    connect(mnuPopup1SmallButtons, &QAction::triggered, this, [this] {
        mnuPopup1SmallButtons->setChecked(true);
        mnuPopup1LargeButtons->setChecked(false);
        tlbThumbs_SetStyle();
    });
    mnuPopup1ButtonCaptions = menuItem(mnuPopup1, "mnuPopup1ButtonCaptions", QStringLiteral("Button &Captions"));
    mnuPopup1ButtonCaptions->setCheckable(true);
    connect(mnuPopup1ButtonCaptions, &QAction::triggered, this, &dlgThumbs::tlbThumbs_SetStyle);
    menuItem(mnuPopup1, "mnuPop1Sep", QStringLiteral("-"));
    connect(
        menuItem(mnuPopup1, "mnuPop1HideButts", QStringLiteral("&Hide Buttons")), &QAction::triggered, this, [this] {
            // This entry has no mark of its own and flips the one in the other menu. setChecked()
            // does not emit triggered, so the style has to be applied explicitly.
            mnuPopToolbar->setChecked(!mnuPopToolbar->isChecked());
            tlbThumbs_SetStyle();
        });
}

QString dlgThumbs::proc(const char *name) const
{
    return QStringLiteral("dlgThumbs.") + QLatin1String(name);
}

void dlgThumbs::showBox(const QString &text)
{
    if (mPrompter)
        mPrompter->ask(text, Prompter::Buttons::OK, Prompter::Icon::None, AppInfo::title());
}

cLeadImageFunctions *dlgThumbs::LeadHelp()
{
    cLeadImageFunctions *help = mLeadHelp.get();
    // A helper the window supplies itself is given the current error object at each call, so a
    // later setERRR() reaches it; one handed in by the owner is left as it is.
    if (!mLeadHelp.isGiven())
        help->setERRR(ERRR());
    return help;
}

void dlgThumbs::setLeadHelp(cLeadImageFunctions *help)
{
    mLeadHelp.set(help);
}

cErrObject *dlgThumbs::ERRR()
{
    return mErrors.get();
}

void dlgThumbs::setERRR(cErrObject *errors)
{
    mErrors.set(errors);
}

cUtilities *dlgThumbs::Uts()
{
    return mUtilities.get();
}

void dlgThumbs::setUts(cUtilities *utilities)
{
    mUtilities.set(utilities);
}

WId dlgThumbs::hWnd()
{
    // Asking for the handle counts as first use: the form is loaded even if the window has never
    // been shown.
    ensureLoaded();
    return winId();
}

void dlgThumbs::ensureLoaded()
{
    // After unload() the form is not loaded a second time, whatever events still arrive.
    if (mLoaded || mUnloaded)
        return;
    // Set before the steps run because tlbThumbs_SetStyle processes events, and an event that
    // leads back here must not start the load again.
    mLoaded = true;
    StepRunner run(errs(), mPrompter, proc("Form_Load"), StepRunner::Box::Continue);
    run.setOnError([this](const PlatformError &) {
        errs().AddData(QStringLiteral("Resuming..."));
        showBox(errs().LongErrStr());
    });
    run([&] { mList->setSelectionMode(QAbstractItemView::ExtendedSelection); });
    // The steps are separate runs, not joined by &&, so none is made conditional on the one
    // before. The settings still come ahead of the toolbar, whose style is read from the check
    // marks they set.
    run([&] { LoadSettings(); });
    run([&] { tlbThumbs_Init(); });
    run([&] { LoadFormPosition(); });
}

bool dlgThumbs::isLoadTimerActive() const
{
    return tmrLoadVisThumbs->isActive();
}

bool dlgThumbs::isLoadPending() const
{
    if (!tmrLoadVisThumbs->isActive())
        return false;
    // The items LoadVisThumbs looks at.
    const int first = mList->firstVisibleIndex();
    const int last = lastVisibleFrom(first);
    for (int i = first; i <= last; ++i) {
        // Value 0 marks a placeholder, so a running timer with every visible page in place does
        // not count as pending.
        if (mList->itemValue(i) == 0)
            return true;
    }
    return false;
}

QList<qint16> dlgThumbs::loadedPages() const
{
    QList<qint16> pages;
    for (int i = 0; i < mList->count(); ++i) {
        if (mList->itemValue(i) != 0)
            pages.append(qint16(mList->itemValue(i)));
    }
    return pages;
}

qint32 dlgThumbs::Clear()
{
    StepRunner run(errs(), mPrompter, proc("Clear"), StepRunner::Box::OK);
    run([&] {
        mList->clear();
        // The feed compares this number when it is asked to show the window, so 0 makes it fill
        // the list afresh for an open document, and late decodes no longer match.
        mDocID = 0;
    });
    return run.result();
}

double dlgThumbs::twipsPerPixelX() const
{
    // 1440 twips make an inch: 15 per pixel at 96 dpi, 10 at 144. The lower bound of 1 keeps the
    // division defined.
    return 1440.0 / std::max(1, logicalDpiX());
}

double dlgThumbs::twipsPerPixelY() const
{
    return 1440.0 / std::max(1, logicalDpiY());
}

void dlgThumbs::setItemSizeFactor(qint32 factor)
{
    mItemSizeFactor = boundedFactor(factor);
}

qint32 dlgThumbs::LoadFormPosition()
{
    StepRunner run(errs(), mPrompter, proc("LoadFormPosition"), StepRunner::Box::Continue);
    run.setOnError([this](const PlatformError &) {
        errs().AddData(QStringLiteral("Resuming..."));
        showBox(errs().LongErrStr());
    });
    SettingsStore store;
    const QString app = AppInfo::title();
    // These stay in force for any place whose read or conversion throws, since the assignment in
    // readPlace is then never reached.
    qint32 left = kDefaultLeft;
    qint32 top = kDefaultTop;
    qint32 width = kDefaultWidth;
    qint32 height = kDefaultHeight;
    // Places are whole twips of 32 bits: a screen wider than 2,184 pixels already needs more
    // than 16, and every place stored in 16 bits reads the same.
    auto readPlace = [&](const char *key, qint16 defaultValue, qint32 &out) {
        run([&] { out = conv::toInt32(store.read(app, kSection, QLatin1String(key), QString::number(defaultValue))); });
    };
    readPlace("Form.Left", kDefaultLeft, left);
    readPlace("Form.Top", kDefaultTop, top);
    readPlace("Form.Width", kDefaultWidth, width);
    readPlace("Form.Height", kDefaultHeight, height);
    run([&] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
        // QRect::right() is the last pixel inside, hence the 1: a 1920 pixel screen at 96 dpi ends
        // at 28800 twips.
        const double screenWidth = (desktop.right() + 1) * twipsPerPixelX();
        const double screenHeight = (desktop.bottom() + 1) * twipsPerPixelY();
        // A place off the screen (a window closed while minimised is stored at -32000) starts anew.
        if (left > screenWidth || left < 0 || top < 0 || top > screenHeight) {
            left = kDefaultLeft;
            top = kDefaultTop;
            width = kDefaultWidth;
            height = kDefaultHeight;
        }
        // A window never larger than the screens hold, whatever was stored.
        const int pixelWidth = int(std::clamp(std::lround(width / twipsPerPixelX()), 1L, long(desktop.width())));
        const int pixelHeight = int(std::clamp(std::lround(height / twipsPerPixelY()), 1L, long(desktop.height())));
        move(int(std::lround(left / twipsPerPixelX())), int(std::lround(top / twipsPerPixelY())));
        resize(pixelWidth, pixelHeight);
    });
    return run.result();
}

qint32 dlgThumbs::SaveFormPosition()
{
    StepRunner run(errs(), mPrompter, proc("SaveFormPosition"), StepRunner::Box::Continue);
    run.setOnError([this](const PlatformError &) {
        errs().AddData(QStringLiteral("Resuming..."));
        showBox(errs().LongErrStr());
    });
    SettingsStore store;
    const QString app = AppInfo::title();
    auto savePlace = [&](const char *key, double twips) {
        run([&] { store.save(app, kSection, QLatin1String(key), QString::number(conv::toInt32(twips))); });
    };
    // resize() takes the size without the frame and move() the position with it, so the size comes
    // from geometry() and the origin from pos(). Taking both from one of them would change the
    // window by its frame at every save and restore.
    const QRect place = geometry();
    const QPoint origin = pos();
    savePlace("Form.Left", std::round(origin.x() * twipsPerPixelX()));
    savePlace("Form.Top", std::round(origin.y() * twipsPerPixelY()));
    savePlace("Form.Width", std::round(place.width() * twipsPerPixelX()));
    savePlace("Form.Height", std::round(place.height() * twipsPerPixelY()));
    return run.result();
}

// Runs in the constructor and again in ensureLoaded(). setChecked() does not emit triggered, so
// reading the marks does not restyle the toolbar; in ensureLoaded() tlbThumbs_Init does that right
// afterwards.
void dlgThumbs::LoadSettings()
{
    StepRunner run(errs(), mPrompter, proc("LoadSettings"), StepRunner::Box::Continue);
    run.setOnError([this](const PlatformError &) {
        errs().AddData(QStringLiteral("Resuming..."));
        showBox(errs().LongErrStr());
    });
    SettingsStore store;
    const QString app = AppInfo::title();
    run([&] { mnuPopToolbar->setChecked(store.readBool(app, kSection, QStringLiteral("mnuPopToolbar"), true)); });
    run([&] {
        const bool large = store.readBool(app, kSection, QStringLiteral("mnuPopup1LargeButtons"), true);
        mnuPopup1LargeButtons->setChecked(large);
        mnuPopup1SmallButtons->setChecked(!large);
    });
    run([&] {
        mnuPopup1ButtonCaptions->setChecked(
            store.readBool(app, kSection, QStringLiteral("mnuPopup1ButtonCaptions"), false));
    });
    run([&] {
        const qint32 factor = conv::toInt32(
            store.read(app, kSection, QStringLiteral("ItemSizeFactor"), QString::number(kDefaultItemSizeFactor)));
        // A stored value below 1 falls back to the default rather than to the bound of 1; one that
        // is too large is cut to the maximum.
        mItemSizeFactor = factor < 1 ? kDefaultItemSizeFactor : boundedFactor(factor);
    });
}

void dlgThumbs::SaveSettings()
{
    StepRunner run(errs(), mPrompter, proc("SaveSettings"), StepRunner::Box::Continue);
    run.setOnError([this](const PlatformError &) {
        errs().AddData(QStringLiteral("Resuming..."));
        showBox(errs().LongErrStr());
    });
    SettingsStore store;
    const QString app = AppInfo::title();
    run([&] { SaveFormPosition(); });
    run([&] { store.saveBool(app, kSection, QStringLiteral("mnuPopToolbar"), mnuPopToolbar->isChecked()); });
    run([&] {
        store.saveBool(app, kSection, QStringLiteral("mnuPopup1LargeButtons"), mnuPopup1LargeButtons->isChecked());
    });
    run([&] {
        store.saveBool(app, kSection, QStringLiteral("mnuPopup1ButtonCaptions"), mnuPopup1ButtonCaptions->isChecked());
    });
    run([&] { store.save(app, kSection, QStringLiteral("ItemSizeFactor"), QString::number(mItemSizeFactor)); });
}

void dlgThumbs::StartLoadTimer()
{
    // Restarts the delay from zero, so calls in quick succession end in one timeout after the
    // last.
    tmrLoadVisThumbs->stop();
    tmrLoadVisThumbs->start();
}

void dlgThumbs::waitForInsertionMarker()
{
    // The list's tag text marks a change in progress: it is "insert" while fillPlaceholders or
    // LoadThumbItemFromImage works on the list. Every path that sets it has to clear it again, the
    // error handlers included, or this loop would not end.
    while (!mList->tagText().isEmpty())
        EventWait::yield();
}

void dlgThumbs::fillPlaceholders(qint16 count, double aspect)
{
    // An aspect of 0 or less keeps the present item size and shape.
    if (aspect > 0 && mItemSizeFactor > 0) {
        mAspect = aspect;
        mList->setItemWidth(mItemSizeFactor);
        mList->setItemHeight(heightFor(mItemSizeFactor, aspect));
    }
    // Adds what is missing and never removes: with 3 items and a count of 5 it appends Page 4 and
    // Page 5. One blank bitmap serves them all.
    if (mList->count() < count) {
        Raster blank;
        blank.createBitmap(mList->itemWidth(), mList->itemHeight());
        const QImage bitmap = blank.image();
        mList->setTagText(QStringLiteral("insert"));
        while (mList->count() < count) {
            const int n = mList->count() + 1;
            // The last argument is the item's value; 0 says the page has not been loaded and has
            // LoadVisThumbs ask for it.
            mList->append(bitmap, QStringLiteral("Page <n>").replace(QStringLiteral("<n>"), QString::number(n)), 0);
        }
        mList->setTagText(QString());
    }
}

qint32 dlgThumbs::LoadThumbWithEmptyItems(qint16 count, double aspect, bool clearFirst)
{
    StepRunner run(errs(), mPrompter, proc("LoadThumbWithEmptyItems"), StepRunner::Box::OK);
    run.setOnError([this](const PlatformError &) { mList->setTagText(QString()); });
    run([&] {
        // Loading the form first reads the stored size factor, which becomes the item width; the
        // wait keeps the list from being cleared during another insertion.
        ensureLoaded();
        waitForInsertionMarker();
        if (clearFirst)
            mList->clear();
        fillPlaceholders(count, aspect);
    });
    return run.result();
}

qint32 dlgThumbs::LoadThumbItemFromArray(const QByteArray &imageBytes, qint16 page, const QString &text)
{
    Raster raster;
    // Decodes on the calling thread, unlike the feed's decoder. On a non-zero status the list is
    // not touched and the placeholder stays.
    const qint32 decoded = LeadHelp()->LoadArrayToRaster(imageBytes, raster);
    if (decoded != 0)
        return decoded;
    const QImage image = raster.image();
    raster.free();
    return LoadThumbItemFromImage(image, page, text);
}

QSize dlgThumbs::thumbBox() const
{
    // The feed reads this when it submits a page, so the decoder fits the page to the item size in
    // force at that moment.
    return QSize(mList->itemWidth(), mList->itemHeight());
}

qint32 dlgThumbs::LoadThumbItemFromImage(const QImage &image, qint16 page, const QString &text)
{
    StepRunner run(errs(), mPrompter, proc("LoadThumbItemFromArray"), StepRunner::Box::OK);
    run.setOnError([this](const PlatformError &) { mList->setTagText(QString()); });
    run([&] {
        ensureLoaded();
        waitForInsertionMarker();
        // Pages count from 1 and items from 0: page 7 gives n = 7 and replaces index 6. A negative
        // page means the last item. If the list is shorter than n, placeholders are added first so
        // that the index exists.
        const int n = page < 0 ? mList->count() : page;
        if (n > mList->count())
            fillPlaceholders(qint16(n), kDefaultAspect);
        // The page takes the place of its placeholder, keeping its selection. The list stays
        // where the user has scrolled it: a page arriving never moves the view.
        mList->setTagText(QStringLiteral("insert"));
        mList->replace(image, text, n, n - 1);
        mList->setTagText(QString());
    });
    return run.result();
}

int dlgThumbs::lastVisibleFrom(int first) const
{
    // From item 10 with 3 columns of 4 rows the last is 10 + 12 - 1 = 21, or 17 when the list
    // holds 18 items. An empty list gives at most -1.
    return std::min(first + mList->visibleColumns() * mList->visibleRows() - 1, mList->count() - 1);
}

void dlgThumbs::LoadVisThumbs()
{
    // Says which part failed when an error is recorded; the && chain stops at the first failure.
    int step = 1;
    StepRunner run(errs(), mPrompter, proc("LoadVisThumbs"), StepRunner::Box::OK);
    run.setOnError([&](const PlatformError &) { errs().AddData(QStringLiteral("ErrLine:%1").arg(step)); });
    int first = 0;
    int last = -1;
    // The timer is not single-shot, so it is stopped here to get one run per delay.
    run([&] { tmrLoadVisThumbs->stop(); }) && run([&] {
        step = 2;
        first = mList->firstVisibleIndex();
        mFirstVisible = first;
    }) && run([&] {
        step = 3;
        last = lastVisibleFrom(first);
    }) && run([&] {
        step = 4;
        // The owner may change the list while it answers (a cached page is posted at once).
        for (int i = first; i <= last && i < mList->count(); ++i) {
            // An item keeps value 0 until its image arrives, so a later run asks again for pages
            // still missing. The page number is the index plus one.
            if (mList->itemValue(i) == 0)
                Q_EMIT LoadThumbImage(qint16(i + 1));
        }
    });
}

// From 25 the factor goes to 15, then 5, and stays there. Smaller items bring more pages into
// view, so a load run follows at once instead of waiting for the timer.
void dlgThumbs::Thumbs_Smaller()
{
    StepRunner run(errs(), mPrompter, proc("Thumbs_Smaller"), StepRunner::Box::OK);
    run([&] {
        // The factor stays at least 1: a step that would reach 0 or below is not taken.
        if (mItemSizeFactor - kSizeStep >= 1)
            mItemSizeFactor -= kSizeStep;
        mList->setItemWidth(mItemSizeFactor);
        mList->setItemHeight(heightFor(mItemSizeFactor, mAspect));
    }) && run([&] { LoadVisThumbs(); });
}

void dlgThumbs::Thumbs_Larger()
{
    StepRunner run(errs(), mPrompter, proc("Thumbs_Larger"), StepRunner::Box::OK);
    run([&] {
        // Capped at kMaxItemSizeFactor. The height is worked out from mAspect, kept from the last
        // fill, so the page shape holds as the size changes.
        mItemSizeFactor = boundedFactor(mItemSizeFactor + kSizeStep);
        mList->setItemWidth(mItemSizeFactor);
        mList->setItemHeight(heightFor(mItemSizeFactor, mAspect));
    });
}

void dlgThumbs::SelectAllItems()
{
    StepRunner run(errs(), mPrompter, proc("SelectAllItems"), StepRunner::Box::OK);
    run([&] { mList->setAllSelected(true); });
}

void dlgThumbs::UnselectAllItems()
{
    StepRunner run(errs(), mPrompter, proc("UnselectAllItems"), StepRunner::Box::OK);
    run([&] { mList->setAllSelected(false); });
}

void dlgThumbs::PrintSelectedItems()
{
    StepRunner run(errs(), mPrompter, proc("PrintSelectedItems"), StepRunner::Box::OK);
    run([&] {
        if (mList->selectedCount() == 0) {
            showBox(QStringLiteral("No pages were selected.\nSelect pages by left-clicking them with the mouse.\n"
                                   "Multiple pages may be selected by holding the Shift or Ctrl key while "
                                   "left-clicking."));
            return;
        }
        // Page numbers come from the positions, so selected placeholders are printed too.
        QList<qint16> pages;
        for (int i = 0; i < mList->count(); ++i) {
            if (mList->isItemSelected(i))
                pages.append(qint16(i + 1));
        }
        // The signal carries a reference to this local list, valid only during the emit, so
        // receivers need a direct connection. Items 0, 2 and 5 selected give pages 1, 3 and 6.
        Q_EMIT PrintSelection(pages);
    });
}

void dlgThumbs::CloseMe()
{
    StepRunner run(errs(), mPrompter, proc("CloseMe"), StepRunner::Box::OK);
    // Hiding keeps the items and the document number, so showing the same document again needs no
    // refill.
    run([&] { hide(); });
}

void dlgThumbs::itemPicked(int index)
{
    StepRunner run(errs(), mPrompter, proc("imlThumbs_ItemClick"), StepRunner::Box::OK);
    // Sends the item's value, not its index: 0 for a placeholder, which the feed ignores.
    run([&] { Q_EMIT ItemSelected(conv::toInt16(double(mList->itemValue(index)))); });
}

void dlgThumbs::listMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position)
{
    StepRunner run(errs(), mPrompter, proc("imlThumbs_MouseDown"), StepRunner::Box::OK);
    run.setOnError([&](const PlatformError &) {
        errs().AddData(QStringLiteral("Button=%1 Shift=%2 x=%3 y=%4")
                           .arg(int(button))
                           .arg(int(modifiers))
                           .arg(position.x())
                           .arg(position.y()));
    });
    run([&] {
        if (button == Qt::RightButton)
            mnuPop->popup(mList->viewport()->mapToGlobal(position));
    });
}

void dlgThumbs::toolbarMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position)
{
    StepRunner run(errs(), mPrompter, proc("tlbThumbs_MouseDown"), StepRunner::Box::OK);
    run.setOnError([&](const PlatformError &) {
        errs().AddData(QStringLiteral("Button=%1 Shift=%2 x=%3 y=%4")
                           .arg(int(button))
                           .arg(int(modifiers))
                           .arg(position.x())
                           .arg(position.y()));
    });
    run([&] {
        if (button == Qt::RightButton)
            mnuPopup1->popup(tlbThumbs->mapToGlobal(position));
    });
}

bool dlgThumbs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tlbThumbs && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        toolbarMouseDown(mouse->button(), mouse->modifiers(), mouse->position().toPoint());
        if (mouse->button() == Qt::RightButton)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void dlgThumbs::tlb_Thumbs_ButtonClick(const QString &buttonKey)
{
    StepRunner run(errs(), mPrompter, proc("tlb_Thumbs_ButtonClick"), StepRunner::Box::OK);
    run([&] {
        const QString key = buttonKey.toUpper();
        if (key == QLatin1String("PRINT"))
            PrintSelectedItems();
        else if (key == QLatin1String("LARGE"))
            Thumbs_Larger();
        else if (key == QLatin1String("SMALL"))
            Thumbs_Smaller();
        else if (key == QLatin1String("CLOSE"))
            CloseMe();
        else if (key == QLatin1String("SEL_ALL"))
            SelectAllItems();
        else if (key == QLatin1String("SEL_NONE"))
            UnselectAllItems();
        else
            showBox(QStringLiteral("WARNING: No button handler for button.key '") + buttonKey + QStringLiteral("'"));
    });
}

// The toolbar is filled and styled by the toolbar routines, as the control's is: every button is
// a QAction whose objectName (and that of its QToolButton) is its key.
void dlgThumbs::tlbThumbs_Init()
{
    StepRunner run(errs(), mPrompter, proc("tlbThumbs_Init"), StepRunner::Box::OK);
    run([&] {
        ToolBarRoutines::clear(tlbThumbs);
        ToolBarRoutines routines(*Uts(), mPrompter);
        for (const ToolRow &row : kToolRows) {
            const QString key = QLatin1String(row.key);
            QAction *button = nullptr;
            routines.AddToolButton(
                tlbThumbs, key, QLatin1String(row.tooltip), QLatin1String(row.caption), row.style, button);
            if (!button || row.style == ToolBarRoutines::kStyleSeparator)
                continue;
            connect(button, &QAction::triggered, this, [this, key] { tlb_Thumbs_ButtonClick(key); });
            button->setEnabled(true);
        }
    }) && run([&] { tlbThumbs_SetStyle(); });
}

void dlgThumbs::tlbThumbs_SetStyle()
{
    StepRunner run(errs(), mPrompter, proc("tlbThumbs_SetStyle"), StepRunner::Box::OK);
    run([&] {
        tlbThumbs->setVisible(mnuPopToolbar->isChecked());
        // The icon sets are made once, at the first styling, for the palette in force then. The
        // resources have to be registered before the artwork is read.
        if (!mLargeIcons) {
            initThumbnailResources();
            QStringList keys;
            for (const ToolRow &row : kToolRows) {
                if (row.style != ToolBarRoutines::kStyleSeparator)
                    keys << QLatin1String(row.key);
            }
            const QString artwork = QStringLiteral(":/scrivio/thumbnails/icons");
            // Drawn light on a dark toolbar, so they stay legible.
            const bool dark = tlbThumbs->palette().color(tlbThumbs->backgroundRole()).lightness() < 128;
            mLargeIcons = std::make_unique<ImageList>(
                ImageList::fromArtwork(QStringLiteral("imlLarge"), 32, keys, artwork, dark));
            mSmallIcons = std::make_unique<ImageList>(
                ImageList::fromArtwork(QStringLiteral("imlSmall"), 16, keys, artwork, dark));
        }
        ToolBarRoutines routines(*Uts(), mPrompter);
        routines.SetToolBarStyle(tlbThumbs,
            mSmallIcons.get(),
            mLargeIcons.get(),
            !mnuPopup1SmallButtons->isChecked(),
            mnuPopup1ButtonCaptions->isChecked());
    }) && run([&] {
        // Handles pending events so that the toolbar's new style is taken in before its height is
        // measured. Other handlers may run here too.
        QCoreApplication::processEvents();
        layoutWindow();
    });
}

void dlgThumbs::layoutWindow()
{
    // The check mark is used rather than isVisible(), which is false for the toolbar as long as
    // the window itself is hidden.
    const bool toolbarShown = mnuPopToolbar->isChecked();
    const int top = toolbarShown ? tlbThumbs->sizeHint().height() : 0;
    // 15 twips is one pixel at 96 dpi and two at 192.
    const int marginX = std::max(1, int(std::lround(15 / twipsPerPixelX())));
    const int marginY = std::max(1, int(std::lround(15 / twipsPerPixelY())));
    if (toolbarShown)
        tlbThumbs->setGeometry(0, 0, width(), top);
    const int w = width() - marginX;
    const int h = height() - top - marginY;
    // In a window too small for it the list keeps its last geometry.
    if (w > 0 && h > 0)
        mList->setGeometry(0, top, w, h);
}

void dlgThumbs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutWindow();
}

void dlgThumbs::showEvent(QShowEvent *event)
{
    ensureLoaded();
    QWidget::showEvent(event);
}

void dlgThumbs::closeEvent(QCloseEvent *event)
{
    // Set by unload() alone. Any other close, such as the title bar's, is refused and turned into
    // hiding.
    if (mUnloading) {
        event->accept();
        return;
    }
    event->ignore();
    CloseMe();
}

void dlgThumbs::unload()
{
    if (mUnloaded)
        return;
    tmrLoadVisThumbs->stop();
    // A form that was never loaded has not taken up its stored place; saving it would overwrite
    // that place.
    if (mLoaded) {
        StepRunner run(errs(), mPrompter, proc("Form_Unload"), StepRunner::Box::Continue);
        run.setOnError([this](const PlatformError &) {
            errs().AddData(QStringLiteral("Resuming..."));
            showBox(errs().LongErrStr());
        });
        run([&] { SaveSettings(); });
    }
    // Follows the saving, which still reports through the error object, and comes before close(),
    // so that no event can load the form again.
    mUnloaded = true;
    mUtilities.set(nullptr);
    mLeadHelp.set(nullptr);
    mErrors.set(nullptr);
    mUnloading = true;
    close();
    mUnloading = false;
}

} // namespace scrivio
