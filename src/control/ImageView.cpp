#include "AppInfo.h"
#include "AsyncReader.h"
#include "ButtonTable.h"
#include "ControlLayout.h"
#include "ControlPrompter.h"
#include "Conversions.h"
#include "DialogRunner.h"
#include "ImageList.h"
#include "ImageView_p.h"
#include "KeyMap.h"
#include "MessageBoxPrompter.h"
#include "PlatformError.h"
#include "PrivateTempDir.h"
#include "PropertyBag.h"
#include "RasterView.h"
#include "SettingsStore.h"
#include "StepRunner.h"
#include "ThumbnailFeed.h"
#include "ThumbnailHost.h"
#include "ToolBarRoutines.h"
#include "TransferDriver.h"
#include "TransferHost.h"
#include "UiRules.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cLogEvent.h"
#include "cUtilities.h"
#include "dlgGotoPage.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

// The toolbar artwork lives in this static library's resources, which must be registered by hand.
static void initControlResources()
{
    // The macro declares a function by name, so it has to be used outside a namespace; inside
    // scrivio it would refer to a symbol that does not exist and fail to link.
    Q_INIT_RESOURCE(icons);
}

namespace scrivio
{

// Name of the user setting that bagDefault reads for the PublicKey property; the text on the next
// line is passed along as the fallback.
const char *const ImageViewPrivate::kDefaultPublicKeySetting = "DefaultPublicKey";
const char *const ImageViewPrivate::kDefaultPublicKeySettingDefault = "HokdOrvaler pQuib";

namespace
{

    const QString kPrefix = QStringLiteral("ScrivioInet.ImageView.");
    const QString kSettings = QStringLiteral("Settings");

    QString proc(const char *name)
    {
        // Gives the procedure name that goes with a recorded error, such as
        // "ScrivioInet.ImageView.UserControl_Initialize".
        return kPrefix + QString::fromLatin1(name);
    }

    // One step of starting or ending the control. A failure is recorded in the error object once
    // there is one; before that, a box names the procedure and what becomes of the rest
    // (outlook). Either way the next step runs.
    void lifecycleStep(cErrObject *errors,
        Prompter *prompter,
        const QString &procedure,
        const QString &outlook,
        const std::function<void()> &body)
    {
        // PlatformError is the one type caught here; an exception of another type leaves the step
        // and ends the whole sequence.
        try {
            body();
        } catch (const PlatformError &e) {
            // The pointer was taken before body ran, so a step that itself creates the error
            // object is reported by the state from before it: with a box if there was none yet.
            if (errors) {
                errors->Push(e, procedure, true);
            } else {
                prompter->ask(procedure + QStringLiteral(" reports the following error:\n")
                        + QString::number(e.number()) + QLatin1Char(' ') + e.description() + QLatin1Char('\n')
                        + outlook,
                    Prompter::Buttons::OK,
                    Prompter::Icon::Critical,
                    AppInfo::title());
            }
        }
    }

    // Command keys that share their action with an item of the image popup menu, and that item.
    struct SharedItem {
        // Key of the command in kButtonTable and in mCommands.
        const char *key;
        // Object name the shared action takes in place of its key.
        const char *menuItem;
        const char *menuText;
    };
    // createCommands gives these actions the menu's name and text, and createMenus adds the same
    // QAction to the popup, so enabling or checking it shows in both places. Without its row here,
    // PRINT would appear in the popup with the toolbar caption and the object name "PRINT".
    const SharedItem kSharedItems[] = {
        {"PRINT", "mnuPopupPrint", "&Print"},
        {"PAN", "mnuPopupPan", "Pa&n"},
        {"SELECTION", "mnuPopupSelect", "&Select"},
        {"FITHEIGHT", "mnuPopupFitHeight", "Fit &Height"},
        {"FITWIDTH", "mnuPopupFitWidth", "Fit &Width"},
    };

    QStringList largeIconKeys()
    {
        // Each key names a picture as well as a command. makeImageLists adds INFO to the small
        // list alone, since kButtonTable has no button for it.
        return {QStringLiteral("PRINT"),
            QStringLiteral("THUMBS"),
            QStringLiteral("QUICKPRINT"),
            QStringLiteral("CANCEL"),
            QStringLiteral("FITHEIGHT"),
            QStringLiteral("FITWIDTH"),
            QStringLiteral("PAN"),
            QStringLiteral("PAGENEXT"),
            QStringLiteral("PAGEPREV"),
            QStringLiteral("PAGEGOTO"),
            QStringLiteral("ROTL"),
            QStringLiteral("ROTR"),
            QStringLiteral("SELECTION"),
            QStringLiteral("STAR")};
    }

    // A frame drawn over the whole control; it lets the mouse through to what lies below.
    class FrameShape : public QFrame
    {
    public:
        FrameShape(QWidget *parent, Qt::PenStyle style, QColor color)
            : QFrame(parent)
            , mStyle(style)
            , mColor(color)
        {
            // The frame covers the whole control, so without this attribute it would take the
            // clicks meant for the page view and the toolbar.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setFocusPolicy(Qt::NoFocus);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            QPen pen(mColor, 1, mStyle);
            p.setPen(pen);
            // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's
            // size. For a widget 100 pixels wide the adjusted rectangle puts the right edge at 99;
            // unadjusted it would fall at 100 and be clipped.
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }

    private:
        Qt::PenStyle mStyle;
        QColor mColor;
    };

    quint32 oleFromColor(const QColor &c)
    {
        // Red sits in the low byte, so QColor(0x11, 0x22, 0x33) becomes 0x00332211. Alpha is
        // dropped.
        return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
    }

    QColor colorFromOle(quint32 ole)
    {
        // The high bit marks an index into the system colours instead of a mixed colour:
        // 0x8000000D gives the palette's highlight. The palette is read at the moment of the call,
        // and an index without a case of its own gives the button colour.
        if (ole & 0x80000000u) {
            const QPalette pal = QApplication::palette();
            switch (ole & 0xFFu) {
            case 0x05: // window
                return pal.color(QPalette::Base);
            case 0x08: // window text
                return pal.color(QPalette::Text);
            case 0x0D: // highlight
                return pal.color(QPalette::Highlight);
            case 0x0E: // highlight text
                return pal.color(QPalette::HighlightedText);
            case 0x12: // button text
                return pal.color(QPalette::ButtonText);
            case 0x0F: // button face
            default:
                return pal.color(QPalette::Button);
            }
        }
        // The reverse of oleFromColor: 0x00332211 gives red 0x11, green 0x22 and blue 0x33. Bits
        // 24 to 30 are ignored.
        return QColor(int(ole & 0xFF), int((ole >> 8) & 0xFF), int((ole >> 16) & 0xFF));
    }

    // A value from the bag or from a host in the type of the property it is put into. Text is read as
    // the platform reads it: a whole number (13 if it is none, 6 if it does not fit), True/False.
    QVariant coerce(const QVariant &value, const QMetaProperty &prop)
    {
        const QMetaType target = prop.metaType();
        // A value already in the property's type passes through untouched, so the conversions
        // below, with their rounding and range checks, see only values of another type.
        if (value.metaType() == target)
            return value;
        const bool isText
            = value.metaType().id() == QMetaType::QString || value.metaType().id() == QMetaType::QByteArray;
        // Called only by the branches that need a number, so a font or a plain text never fails
        // for not being one.
        const auto number = [&]() -> double {
            if (isText)
                return conv::toDouble(value.toString());
            // QVariant reports a failed conversion through ok and returns 0, so without the test
            // an unusable value would be put as a real zero.
            bool ok = false;
            const double d = value.toDouble(&ok);
            if (!ok)
                throw PlatformError::standard(err::kTypeMismatch);
            return d;
        };
        // Tested before the switch because an enum property carries its own type id, which none of
        // the cases matches. Whether the number names one of the enum's values is not checked
        // here.
        if (prop.isEnumType())
            return QVariant(conv::toInt32(number()));
        switch (target.id()) {
        case QMetaType::Bool: {
            // Text may be a word or a number: " TRUE " gives true, "0" false and "-1" true. Text
            // that is neither, such as "maybe", falls through to number() and raises error 13.
            if (isText) {
                const QString t = value.toString().trimmed();
                if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                    return true;
                if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                    return false;
            }
            return number() != 0;
        }
        case QMetaType::Short:
            return QVariant::fromValue(conv::toInt16(number()));
        case QMetaType::Int:
            return QVariant::fromValue(conv::toInt32(number()));
        case QMetaType::UInt: {
            // Rounding comes before the range test: -0.4 becomes 0 and is accepted, while
            // 4294967295.5 becomes 4294967296 and overflows. The test must stay ahead of the cast,
            // because casting a double outside the target range is undefined behaviour.
            const double d = conv::roundHalfEven(number());
            if (d < 0 || d > double(std::numeric_limits<quint32>::max()))
                throw PlatformError::standard(err::kOverflow);
            return QVariant::fromValue(quint32(d));
        }
        case QMetaType::QString:
            if (value.canConvert<QString>())
                return value.toString();
            break;
        case QMetaType::QFont: {
            // A QFont value has already returned above, so this case serves text in
            // QFont::toString form. Text that fromString refuses goes on to the general conversion
            // below.
            QFont f;
            if (isText && f.fromString(value.toString()))
                return f;
            break;
        }
        default:
            break;
        }
        // convert changes the variant in place, even when it fails, so it works on a copy.
        QVariant converted = value;
        if (!converted.convert(target))
            throw PlatformError::standard(err::kTypeMismatch);
        return converted;
    }

} // namespace

QColor ImageViewPrivate::shownColor(quint32 ole)
{
    return colorFromOle(ole);
}

quint32 ImageViewPrivate::oleColor(const QColor &color)
{
    return oleFromColor(color);
}

// ---------------------------------------------------------------------------------------------
// The persisted properties, in the order the three sequences read and write them.

const QList<ImageViewPrivate::BagEntry> &ImageViewPrivate::bagEntries()
{
    // A row holds the bag key, the property it is put into, the default, and whether
    // InitProperties puts that default. Key and property differ in two rows: ImageDesc goes to
    // PrintImageDesc and MinEventLevel to MinLogLevel. The type of a default counts too, since
    // readBagValue converts to it; that is why PrintCapFontSize holds a qint16. Font and PublicKey
    // have no default here because bagDefault works theirs out when asked.
    static const QList<BagEntry> entries = {
        {QStringLiteral("BackColor"),
            QStringLiteral("BackColor"),
            QVariant::fromValue(ImageView::kSystemButtonFace),
            false},
        {QStringLiteral("ForeColor"),
            QStringLiteral("ForeColor"),
            QVariant::fromValue(ImageView::kSystemButtonText),
            false},
        {QStringLiteral("Enabled"), QStringLiteral("Enabled"), true, false},
        {QStringLiteral("Font"), QStringLiteral("Font"), QVariant(), false},
        {QStringLiteral("EngineAddress"), QStringLiteral("EngineAddress"), QString(), true},
        {QStringLiteral("LogFileName"), QStringLiteral("LogFileName"), QString(), true},
        {QStringLiteral("FetchDelay"), QStringLiteral("FetchDelay"), qint32(300), true},
        {QStringLiteral("ResizeDelay"), QStringLiteral("ResizeDelay"), qint32(300), true},
        {QStringLiteral("BorderStyle"), QStringLiteral("BorderStyle"), qint32(0), false},
        {QStringLiteral("PrintCaption"), QStringLiteral("PrintCaption"), QString(), true},
        {QStringLiteral("PrintCoverSheet"), QStringLiteral("PrintCoverSheet"), false, true},
        {QStringLiteral("PrintUserName"), QStringLiteral("PrintUserName"), QStringLiteral("<no name>"), true},
        {QStringLiteral("PrintItemDesc"), QStringLiteral("PrintItemDesc"), QStringLiteral("Printed Pages"), true},
        {QStringLiteral("PrintFee"), QStringLiteral("PrintFee"), QStringLiteral("<not given>"), true},
        {QStringLiteral("Delimiter"), QStringLiteral("Delimiter"), QString(QChar(0x00B7)), true},
        {QStringLiteral("PublicKey"), QStringLiteral("PublicKey"), QVariant(), true},
        {QStringLiteral("EncBytes"), QStringLiteral("EncBytes"), qint32(1640), true},
        {QStringLiteral("PrintPageNums"), QStringLiteral("PrintPageNums"), true, true},
        {QStringLiteral("ImageDesc"), QStringLiteral("PrintImageDesc"), QString(), true},
        {QStringLiteral("PrintCapFontSize"), QStringLiteral("PrintCapFontSize"), QVariant::fromValue(qint16(12)), true},
        {QStringLiteral("ThumbsAvailable"), QStringLiteral("ThumbsAvailable"), false, true},
        {QStringLiteral("DfPrintAllPages"), QStringLiteral("DfPrintAllPages"), false, true},
        {QStringLiteral("DfPrintPaperSize"), QStringLiteral("DfPrintPaperSize"), qint32(ImageView::psDefault), true},
        {QStringLiteral("PrintPageNumStyle"),
            QStringLiteral("PrintPageNumStyle"),
            qint32(ImageView::pnPrintJobPageNums),
            true},
        {QStringLiteral("BookmarkAvailable"), QStringLiteral("BookmarkAvailable"), false, true},
        {QStringLiteral("MinEventLevel"), QStringLiteral("MinLogLevel"), qint32(4), false},
        // Beyond the persisted properties of the host interface, after all of them.
        {QStringLiteral("KeyBindings"), QStringLiteral("KeyBindings"), KeyMap::defaultText(), true},
        {QStringLiteral("PrefetchPages"), QStringLiteral("PrefetchPages"), qint32(0), true},
    };
    return entries;
}

QVariant ImageViewPrivate::bagDefault(const QString &key) const
{
    // The font default follows the ambient font of the moment, so a later setAmbient changes what
    // WriteProperties passes as the default.
    if (key == QLatin1String("Font"))
        return mAmbient.Font;
    // Read from the settings store on each call, so the default is the user's current setting and
    // not the one found when the control was created.
    if (key == QLatin1String("PublicKey"))
        return settings().read(AppInfo::title(),
            kSettings,
            QString::fromLatin1(kDefaultPublicKeySetting),
            QString::fromLatin1(kDefaultPublicKeySettingDefault));
    for (const BagEntry &e : bagEntries()) {
        if (e.key == key)
            return e.defaultValue;
    }
    // An unknown key gives an invalid QVariant, which readBagValue takes to mean that there is no
    // type to convert to.
    return {};
}

// ---------------------------------------------------------------------------------------------
// The thumbnail feed's and the transfer driver's views of the control

class ImageViewPrivate::ThumbAdapter : public ThumbnailHost
{
public:
    // Keeps a reference to the control's private object, which owns the adapter, and answers from
    // its current fields; nothing is cached here.
    explicit ThumbAdapter(ImageViewPrivate &view)
        : v(view)
    {
    }

    qint32 thumbDocID() const override { return v.mDocID; }
    qint32 thumbPageCount() const override { return v.PageCount(); }
    const QStringList &thumbPagePaths() const override { return v.mPagePaths; }
    // Returns the control's own list for writing, so a mark the feed makes is at once visible to
    // the control and in automationState.
    QList<bool> &thumbRequests() override { return v.mThumbRequests; }
    qint32 thumbEncBytes() const override { return v.mEncBytes; }
    QSize thumbViewBitmapSize() const override { return v.thumbViewBitmapSize(); }
    // page and delayed are this method's own copies, so a change made to them further down does
    // not reach the caller.
    qint32 thumbLoadPage(qint16 page, bool delayed, bool forThumbnail) override
    {
        return v.LoadPage(page, delayed, forThumbnail);
    }
    void thumbPrintPages(QList<qint16> &pages) override { v.fThumbNails_PrintSelection(pages); }
    void thumbDebugWrite(const QString &text) override { v.DebugWrite(text); }
    cErrObject &thumbErrors() override { return v.errs(); }
    cUtilities *thumbUtilities() override { return v.mUtilities.get(); }
    cLeadImageFunctions *thumbImaging() override { return v.LeadImageHelp.get(); }
    Prompter *thumbPrompter() override { return v.prompter(); }
    QWidget *thumbOwnerWindow() override { return v.q->window(); }
    // Decoding counts as work in isIdle, so its end can turn the control idle and has to be
    // announced.
    void thumbDecodesSettled() override { v.notifyChanges(); }

private:
    ImageViewPrivate &v;
};

class ImageViewPrivate::TransferAdapter : public TransferHost
{
public:
    explicit TransferAdapter(ImageViewPrivate &view)
        : v(view)
    {
    }

    cErrObject &transferErrors() override { return v.errs(); }
    // Can be null, before the first initialisation step has run and after Terminate, whereas
    // transferErrors creates an error object when there is none.
    cLogEvent *transferLog() override { return v.mLog.get(); }
    Prompter *transferPrompter() override { return v.prompter(); }
    // Address, delimiter, key and login are read from the control at each call, so a property
    // changed between two calls is seen by the second.
    QString transferEngineAddress() const override { return v.mEngineAddress; }
    QString transferDelimiter() const override { return v.mDelimiter; }
    QString transferPublicKey() const override { return v.mPublicKey; }
    bool transferNoR() const override { return v.mNoR; }
    QString transferUserLogin() const override { return v.mUserLogin; }
    QString transferMachineName() const override { return v.mMachineName; }
    void transferPutProperty(const QString &property, const QVariant &value) override
    {
        v.transferPutProperty(property, value);
    }
    qint32 transferDisplayPage(qint16 page) override { return v.DisplayPage(page); }
    qint32 transferClear() override { return v.Clear(); }
    qint32 transferLoadPage(qint16 page) override
    {
        bool delayed = false;
        return v.LoadPage(page, delayed, false);
    }
    void transferUpdateUI() override { v.UpdateUI(); }
    void transferPageCountKnown() override { v.prefetchAfterShownPage(); }
    void transferSetViewPointer(int pointer) override { v.setViewPointer(pointer); }
    void transferSetButtonEnabled(const QString &key, bool enabled) override
    {
        v.transferSetButtonEnabled(key, enabled);
    }

private:
    ImageViewPrivate &v;
};

const ImageList &ImageViewPrivate::largeImages() const
{
    // makeImageLists assigns new contents to this same object, so a reference stays valid across a
    // change between light and dark artwork, but the pictures behind it are replaced.
    return *imlLarge;
}

const ImageList &ImageViewPrivate::smallImages() const
{
    return *imlSmall;
}

// ---------------------------------------------------------------------------------------------
// Life

ImageViewPrivate::ImageViewPrivate(ImageView *control)
    : q(control)
    , mThumbHost(std::make_unique<ThumbAdapter>(*this))
    , mTransferHost(std::make_unique<TransferAdapter>(*this))
    , mSettings(std::make_unique<SettingsStore>())
    , imlLarge(std::make_unique<ImageList>())
    , imlSmall(std::make_unique<ImageList>())
    , mKeyMap(std::make_unique<KeyMap>())
{
    // The application's font and button colour stand in until the container hands over its own
    // with setAmbient.
    mAmbient.Font = QApplication::font();
    mAmbient.BackColor = QApplication::palette().color(QPalette::Button);
    q->setFocusPolicy(Qt::StrongFocus);
    // Backing fields start at the table's defaults, so a control whose container runs neither
    // InitProperties nor ReadProperties still holds sound values.
    mPrintUserName = bagDefault(QStringLiteral("PrintUserName")).toString();
    mPrintItemDesc = bagDefault(QStringLiteral("PrintItemDesc")).toString();
    mPrintFee = bagDefault(QStringLiteral("PrintFee")).toString();
    mDelimiter = bagDefault(QStringLiteral("Delimiter")).toString();
    // Of these defaults this one reads the settings store, so mSettings must exist by now; the
    // others come from the table.
    mPublicKey = bagDefault(QStringLiteral("PublicKey")).toString();
    // The order of these calls matters: createMenus adds actions that createCommands has put into
    // mCommands, makeImageLists reads the palette of the toolbar made by createChildren, and
    // UserControl_Initialize hands lvrImage to the imaging helper.
    createChildren();
    createCommands();
    createMenus();
    initControlResources();
    makeImageLists();
    mThumbs = std::make_unique<ThumbnailFeed>(*mThumbHost);
    UserControl_Initialize();
    // Watches the whole application because focus moving into or between child widgets sends no
    // focus event to the control itself.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *) { updateFocusFrame(); });
}

// Defaulted here, where the helper classes are complete types, as the smart pointers need for
// deleting them.
ImageViewPrivate::~ImageViewPrivate() = default;

cErrObject &ImageViewPrivate::errs() const
{
    // Creates the object on demand, so callers get a valid reference even before
    // UserControl_Initialize or after Terminate. One made here has no log or prompter attached
    // yet.
    if (!mErrors)
        mErrors = std::make_unique<cErrObject>();
    return *mErrors;
}

SettingsStore &ImageViewPrivate::settings() const
{
    return *mSettings;
}

void ImageViewPrivate::UserControl_Initialize()
{
    const QString procedure = proc("UserControl_Initialize");
    const QString outlook = QStringLiteral("The function will attempt to continue, but functionality may be impaired.");
    // mErrors is read again for each step, so once the first step has made the error object, later
    // failures are recorded in it instead of shown in a box.
    const auto step = [&](const std::function<void()> &body) {
        lifecycleStep(mErrors.get(), prompter(), procedure, outlook, body);
    };
    step([&] {
        // Replaces an object that errs() may have made earlier, so a reference taken from errs()
        // before this point must not be kept.
        mErrors = std::make_unique<cErrObject>();
        mLog = std::make_unique<cLogEvent>();
        // A plain pointer: the error object does not own the log, and Terminate detaches it before
        // the two are released.
        mErrors->setLog(mLog.get());
        mErrors->setPrompter(prompter());
    });
    step([&] {
        // Both objects share a step because the toolbar routines are built on the utilities; if
        // those cannot be made, the routines are not attempted.
        mUtilities = std::make_unique<cUtilities>();
        mToolBarRoutines = std::make_unique<ToolBarRoutines>(*mUtilities, prompter());
        mDebugMode = false;
    });
    step([&] {
        // The driver is given the reader and the control's page fields, so the reader has to come
        // first here and goes last in Terminate.
        mReader = std::make_unique<AsyncReader>();
        mTransfer = std::make_unique<TransferDriver>(*mTransferHost,
            *mReader,
            TransferState {mDocID, mPage, mPageCount, mPagePaths, mThumbRequests, mInitialContact, mPendingRequests});
    });
    // Without a page folder the control still starts; the first document load reports it.
    step([&] { usePageFolder(); });
    step([&] {
        LeadImageHelp = std::make_unique<cLeadImageFunctions>();
        LeadImageHelp->setObjectName(QStringLiteral("LeadImageHelp"));
        LeadImageHelp->setImageWindow(lvrImage);
        // The helper gets the plain pointer, so it depends on the first step having run, and
        // Terminate releases it before the error object.
        LeadImageHelp->setERRR(mErrors.get());
    });
    step([&] { DebugWrite(QStringLiteral("UserControl_Initialize Fired.")); });
}

void ImageViewPrivate::Terminate()
{
    if (mTerminated)
        return;
    // Set before the first step, so a second call that arrives while a box is open or a download
    // is being cancelled returns at once.
    mTerminated = true;
    const QString procedure = proc("UserControl_Terminate");
    const QString outlook = QStringLiteral("The function will attempt to continue.");
    const auto step = [&](const std::function<void()> &body) {
        lifecycleStep(mErrors.get(), prompter(), procedure, outlook, body);
    };
    // Focus keeps moving while windows close; without this, updateFocusFrame would still be called
    // on a control that is half ended.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // An end that comes from inside the transfer driver (input during the contact wait, a box
    // during a completion) leaves the driver, its reader, the page folder, the error object and
    // the log to the control's destruction: the procedures on the stack still use them.
    const bool driverBusy = mTransfer && mTransfer->isBusy();
    step([&] { DebugWrite(QStringLiteral("UserControl_Terminate Fired.")); });
    // An end during the initial contact's wait acts as Cancel, so that the wait returns.
    step([&] {
        if (driverBusy)
            CancelDownloads();
    });
    step([&] {
        // commonTail reads these three settings back under the same names at the next start, so a
        // name changed here has to be changed there too. They are saved while the view and the
        // helpers still exist.
        settings().saveBool(
            AppInfo::title(), kSettings, QStringLiteral("ButtonCaptions"), mnuPopup1ButtonCaptions->isChecked());
        settings().saveBool(
            AppInfo::title(), kSettings, QStringLiteral("BigButtons"), mnuPopup1LargeButtons->isChecked());
        settings().saveBool(AppInfo::title(), kSettings, QStringLiteral("GrayScale"), IsGrayscale());
    });
    // Clearing comes before the helpers are released, so it still finds the driver, the reader and
    // the page folder in place.
    step([&] { Clear(); });
    // A contact still on its way ends with the control, and so does its wait.
    step([&] {
        // The driver is missing when its initialisation step failed, and the same holds for the
        // other helpers tested in these steps.
        if (mTransfer)
            mTransfer->cancelAllDownloads();
    });
    // The thumbnail window stores its settings and goes before the objects it was handed.
    step([&] {
        if (mThumbs)
            mThumbs->unload();
    });
    step([&] {
        // The timers belong to the control's widget and outlive the objects released below, so a
        // tick after this point would run a handler without them.
        tmrResizeDelay->stop();
        tmrDelay->stop();
        // The toolbar routines were built on the utilities object and therefore go first.
        mToolBarRoutines.reset();
        mUtilities.reset();
        // Downloads still running end without completions; the page folder goes with its files.
        if (driverBusy)
            return;
        // The driver works through the reader and is released before it. The page folder comes
        // last, when neither can still be writing into it.
        mTransfer.reset();
        mReader.reset();
        LeadImageHelp.reset();
        mPageFolder.reset();
    });
    step([&] {
        if (driverBusy)
            return;
        // The log is detached before either object goes, so the error object cannot reach it while
        // both are being released.
        if (mErrors)
            mErrors->setLog(nullptr);
        mErrors.reset();
        mLog.reset();
    });
}

void ImageViewPrivate::createChildren()
{
    // The widgets and timers made here have the control as parent, so Qt deletes them with it and
    // the members are plain pointers without ownership.
    tlbImage = new QToolBar(q);
    tlbImage->setObjectName(QStringLiteral("tlbImage"));
    tlbImage->setMovable(false);
    tlbImage->setFloatable(false);
    // With this policy a right click arrives as an ordinary mouse event, which the event filter
    // installed below gets to see, and it is not passed on to the parent as a menu request.
    tlbImage->setContextMenuPolicy(Qt::PreventContextMenu);
    tlbImage->installEventFilter(this);
    tlbImage->setAccessibleName(QStringLiteral("Toolbar"));
    // Qt's overflow chevron, shown when the buttons do not fit.
    if (auto *more = tlbImage->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"))) {
        // The button is found by a name internal to Qt, so the lookup may return null; the toolbar
        // then keeps Qt's own settings for it.
        more->setAccessibleName(QStringLiteral("More buttons"));
        more->setFocusPolicy(Qt::TabFocus);
    }

    lvrImage = new RasterView(q);
    lvrImage->setObjectName(QStringLiteral("lvrImage"));
    lvrImage->installEventFilter(this);
    // In a scroll area mouse events go to the viewport and key events to the area itself, so the
    // filter is needed on both.
    lvrImage->viewport()->installEventFilter(this);
    lvrImage->setAccessibleName(QStringLiteral("Page view"));
    connect(lvrImage, &RasterView::Click, this, [this] { Q_EMIT q->Click(); });
    connect(lvrImage, &RasterView::DblClick, this, [this] { Q_EMIT q->DblClick(); });
    connect(lvrImage, &RasterView::KeyDown, this, [this](int keyCode, int shift) {
        qint16 code = qint16(keyCode);
        qint16 sh = qint16(shift);
        viewKeyDown(code, sh);
    });
    connect(lvrImage, &RasterView::MouseDown, this, [this](int button, int shift, float x, float y) {
        lvrImage_MouseDown(qint16(button), qint16(shift), x, y);
    });
    connect(lvrImage, &RasterView::MouseUp, this, [this](int button, int shift, float x, float y) {
        lvrImage_MouseUp(qint16(button), qint16(shift), x, y);
    });
    connect(lvrImage, &RasterView::RubberBand, this, [this] { lvrImage_RubberBand(); });

    txtPage = new QLineEdit(q);
    txtPage->setObjectName(QStringLiteral("txtPage"));
    txtPage->setReadOnly(true);
    // Read-only and never holding the focus, so Tab passes over it.
    txtPage->setFocusPolicy(Qt::NoFocus);
    txtPage->setFrame(false);
    txtPage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtPage->installEventFilter(this);
    txtPage->setAccessibleName(QStringLiteral("Page"));
    // textChanged is also emitted for setText, unlike textEdited, and in a read-only box a change
    // normally comes from the program.
    connect(txtPage, &QLineEdit::textChanged, this, [this] { txtPage_Change(); });

    txtCacheLoad = new QLineEdit(q);
    txtCacheLoad->setObjectName(QStringLiteral("txtCacheLoad"));
    txtCacheLoad->setReadOnly(true);
    txtCacheLoad->setFocusPolicy(Qt::NoFocus);
    // ControlLayout gives this box and the progress bar a position but no size, so the size set
    // here is the one they keep through a layout.
    txtCacheLoad->resize(240, txtCacheLoad->sizeHint().height());
    txtCacheLoad->hide();
    txtCacheLoad->setAccessibleName(QStringLiteral("Status"));

    pgbPrintCache = new QProgressBar(q);
    pgbPrintCache->setObjectName(QStringLiteral("pgbPrintCache"));
    pgbPrintCache->resize(240, 16);
    pgbPrintCache->setTextVisible(false);
    pgbPrintCache->hide();
    pgbPrintCache->setAccessibleName(QStringLiteral("Progress"));

    lblLoading = new QLabel(q);
    lblLoading->setObjectName(QStringLiteral("lblLoading"));
    lblLoading->setAutoFillBackground(true);
    lblLoading->setBackgroundRole(QPalette::ToolTipBase);
    lblLoading->setForegroundRole(QPalette::ToolTipText);
    lblLoading->setFrameShape(QFrame::Box);
    lblLoading->setMargin(4);
    lblLoading->setAccessibleName(QStringLiteral("Loading"));
    lblLoading->hide();

    txtDebug = new QPlainTextEdit(q);
    txtDebug->setObjectName(QStringLiteral("txtDebug"));
    txtDebug->setReadOnly(true);
    txtDebug->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtDebug->installEventFilter(this);
    txtDebug->viewport()->installEventFilter(this);
    txtDebug->hide();
    txtDebug->setAccessibleName(QStringLiteral("Debug window"));

    // Of sibling widgets the one created later lies on top, so the frames are made after the view
    // and the toolbar in order to be drawn over them.
    shpBorder = new FrameShape(q, Qt::SolidLine, Qt::black);
    shpBorder->setObjectName(QStringLiteral("shpBorder"));
    shpBorder->hide();
    shpBorder->setAccessibleName(QStringLiteral("Border"));
    shpGotFocus = new FrameShape(q, Qt::DotLine, QApplication::palette().color(QPalette::Highlight));
    shpGotFocus->setObjectName(QStringLiteral("shpGotFocus"));
    shpGotFocus->hide();
    shpGotFocus->setAccessibleName(QStringLiteral("Focus frame"));

    // By default Tab follows the order of creation, so this widget, made after the others, is the
    // last tab stop inside the control.
    pctTabForward = new QWidget(q);
    pctTabForward->setObjectName(QStringLiteral("pctTabForward"));
    pctTabForward->setFocusPolicy(Qt::TabFocus);
    pctTabForward->installEventFilter(this);
    pctTabForward->setAccessibleName(QStringLiteral("Next control"));

    // Neither timer is started here or made single-shot, so once started it repeats until stopped,
    // and isIdle reports work for as long as it runs. The 300 ms equal the table's defaults for
    // FetchDelay and ResizeDelay.
    tmrResizeDelay = new QTimer(q);
    tmrResizeDelay->setObjectName(QStringLiteral("tmrResizeDelay"));
    tmrResizeDelay->setInterval(300);
    connect(tmrResizeDelay, &QTimer::timeout, this, [this] { tmrResizeDelay_Timer(); });

    tmrDelay = new QTimer(q);
    tmrDelay->setObjectName(QStringLiteral("tmrDelay"));
    tmrDelay->setInterval(300);
    connect(tmrDelay, &QTimer::timeout, this, [this] { tmrDelay_Timer(); });
}

void ImageViewPrivate::createCommands()
{
    // The row's condition is not looked at, so THUMBS and STAR have their commands even while
    // their buttons are absent.
    for (const ButtonRow &row : kButtonTable) {
        if (row.style == ToolBarRoutines::kStyleSeparator)
            continue;
        const QString key = QString::fromLatin1(row.key);
        auto *action = new QAction(q);
        action->setObjectName(key);
        // The shared actions also appear in the popup menu, where the icon they may carry for the
        // toolbar is not wanted.
        action->setIconVisibleInMenu(false);
        action->setText(QString::fromLatin1(row.caption));
        for (const SharedItem &item : kSharedItems) {
            if (key == QLatin1String(item.key)) {
                action->setObjectName(QString::fromLatin1(item.menuItem));
                action->setText(QString::fromLatin1(item.menuText));
            }
        }
        // key is captured by value because it ends with this pass of the loop, long before the
        // action fires.
        connect(action, &QAction::triggered, this, [this, key] {
            if (designMode())
                return;
            // Popup item, toolbar action and host command share this one handler, so a change in
            // the click routine applies to each of these ways in.
            tlbImage_ButtonClick(key);
        });
        mCommands.insert(key, action);
    }
    // First and last page, which the toolbar does not show (Home and End reach them too).
    const auto pageCommand = [this](const char *key, const char *text, bool last) {
        auto *action = new QAction(QString::fromLatin1(text), q);
        action->setObjectName(QString::fromLatin1(key));
        // No document is loaded when the commands are made, so there is no page to go to yet.
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, last] {
            if (designMode())
                return;
            // The page count is read when the command fires, not when it is made, so PAGELAST
            // follows the document shown at that time.
            qint16 page = last ? mPageCount : qint16(1);
            bool delayed = false;
            LoadPage(page, delayed, false);
        });
        mCommands.insert(QString::fromLatin1(key), action);
    };
    pageCommand("PAGEFIRST", "First page", false);
    pageCommand("PAGELAST", "Last page", true);
}

QList<QString> ImageView::commandNames()
{
    // This list is kept by hand: a command added to kButtonTable must be added here as well.
    // PAGEFIRST and PAGELAST come from createCommands, FITBEST and INFO from createMenus, and the
    // others from the table.
    return {QStringLiteral("THUMBS"),
        QStringLiteral("PRINT"),
        QStringLiteral("QUICKPRINT"),
        QStringLiteral("CANCEL"),
        QStringLiteral("PAN"),
        QStringLiteral("SELECTION"),
        QStringLiteral("ROTL"),
        QStringLiteral("ROTR"),
        QStringLiteral("PAGEFIRST"),
        QStringLiteral("PAGEPREV"),
        QStringLiteral("PAGENEXT"),
        QStringLiteral("PAGELAST"),
        QStringLiteral("PAGEGOTO"),
        QStringLiteral("FITHEIGHT"),
        QStringLiteral("FITWIDTH"),
        QStringLiteral("FITBEST"),
        QStringLiteral("INFO"),
        QStringLiteral("STAR")};
}

bool ImageViewPrivate::makeImageLists()
{
    // The toolbar's own background decides between the artwork sets: a lightness of 127 counts as
    // dark, 128 as light.
    const QColor background = tlbImage->palette().color(tlbImage->backgroundRole());
    const bool dark = background.lightness() < 128;
    // A size of 0 means the lists have not been filled, so the first call builds them even if dark
    // equals the initial flag. Later calls rebuild only when the background has changed sides, and
    // the result tells the caller whether it did.
    if (dark == mDarkIcons && imlLarge->size() != 0)
        return false;
    mDarkIcons = dark;
    const QString artwork = QStringLiteral(":/scrivio/icons");
    *imlLarge = ImageList::fromArtwork(QStringLiteral("imlLarge"), 32, largeIconKeys(), artwork, dark);
    *imlSmall = ImageList::fromArtwork(
        QStringLiteral("imlSmall"), 16, QStringList(largeIconKeys()) << QStringLiteral("INFO"), artwork, dark);
    return true;
}

QAction *ImageViewPrivate::commandAction(const QString &key) const
{
    // An unknown key gives nullptr, so a caller has to test the result.
    return mCommands.value(key);
}

void ImageViewPrivate::createMenus()
{
    mnuPopup1 = new QMenu(q);
    mnuPopup1->setObjectName(QStringLiteral("mnuPopup1"));
    const auto item = [](QMenu *menu, const char *name, const char *text) {
        QAction *a = menu->addAction(QString::fromLatin1(text));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuPopup1LargeButtons = item(mnuPopup1, "mnuPopup1LargeButtons", "&Large Buttons");
    mnuPopup1SmallButtons = item(mnuPopup1, "mnuPopup1SmallButtons", "&Small Buttons");
    mnuPopup1ButtonCaptions = item(mnuPopup1, "mnuPopup1ButtonCaptions", "Button &Captions");
    // No action group ties Large and Small together; they are kept opposite by hand, as commonTail
    // does after reading the settings.
    for (QAction *a : {mnuPopup1LargeButtons, mnuPopup1SmallButtons, mnuPopup1ButtonCaptions})
        a->setCheckable(true);
    mnuPopup1LargeButtons->setChecked(true);
    connect(mnuPopup1LargeButtons, &QAction::triggered, this, [this] { mnuPopup1LargeButtons_Click(); });
    connect(mnuPopup1SmallButtons, &QAction::triggered, this, [this] { mnuPopup1SmallButtons_Click(); });
    connect(mnuPopup1ButtonCaptions, &QAction::triggered, this, [this] { mnuPopup1ButtonCaptions_Click(); });

    mnuPopupImage = new QMenu(q);
    mnuPopupImage->setObjectName(QStringLiteral("mnuPopupImage"));
    const auto separator = [this](const char *name) {
        QAction *a = mnuPopupImage->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
    };
    // Adds the action that createCommands made, not a new one. It already checks for design mode,
    // whereas the items created below do so in their own connections.
    mnuPopupImage->addAction(mCommands.value(QStringLiteral("PRINT")));
    separator("mnupopupsep0");
    QAction *grayscale = item(mnuPopupImage, "mnuPopupGrayscale", "&Grayscale");
    grayscale->setCheckable(true);
    connect(grayscale, &QAction::triggered, this, [this] {
        if (!designMode())
            mnuPopupGrayscale_Click();
    });
    separator("mnuPop2Sep1");
    mnuPopupImage->addAction(mCommands.value(QStringLiteral("PAN")));
    mnuPopupImage->addAction(mCommands.value(QStringLiteral("SELECTION")));
    separator("mnuPop2Sep2");
    QAction *fitBest = item(mnuPopupImage, "mnuPopupFitBest", "Fit &Best");
    // Registered although it has no toolbar button, so that commandAction finds it under the name
    // listed in commandNames.
    mCommands.insert(QStringLiteral("FITBEST"), fitBest);
    connect(fitBest, &QAction::triggered, this, [this] {
        if (!designMode())
            mnuPopupFitBest_Click();
    });
    mnuPopupImage->addAction(mCommands.value(QStringLiteral("FITHEIGHT")));
    mnuPopupImage->addAction(mCommands.value(QStringLiteral("FITWIDTH")));
    separator("mnuPop2Sep3");
    QAction *info = item(mnuPopupImage, "mnuPopupImageInfo", "Image &Information");
    mCommands.insert(QStringLiteral("INFO"), info);
    connect(info, &QAction::triggered, this, [this] {
        if (!designMode())
            mnuPopupImageInfo_Click();
    });
    QAction *about = item(mnuPopupImage, "mnuPopupAbout", "&About...");
    connect(about, &QAction::triggered, this, [this] {
        if (!designMode())
            mnuPopupAbout_Click();
    });
    mnuDebug = item(mnuPopupImage, "mnuDebug", "Debug window");
    mnuDebug->setVisible(false);
    connect(mnuDebug, &QAction::triggered, this, [this] { mnuDebug_Click(); });
    createZoomCommands();
}

// ---------------------------------------------------------------------------------------------
// Container side

void ImageViewPrivate::applyColors()
{
    // Starts from the current palette and replaces two roles, leaving the rest as they were.
    // System colours are turned into real ones here, so a new application palette shows only after
    // another call.
    QPalette pal = q->palette();
    pal.setColor(QPalette::Window, colorFromOle(mBackColor));
    pal.setColor(QPalette::WindowText, colorFromOle(mForeColor));
    q->setPalette(pal);
    // A plain child widget does not paint its own background, so without this the Window colour
    // set above would not be seen.
    q->setAutoFillBackground(true);
}

void ImageViewPrivate::setPrompter(Prompter *prompter)
{
    // The host keeps ownership, and the prompter must stay alive until it is replaced, for
    // instance with nullptr, which brings back the control's own boxes.
    mPrompter = prompter;
    if (mErrors)
        mErrors->setPrompter(this->prompter());
    // The toolbar routines take their prompter at construction and so are built anew. Before
    // initialisation and after Terminate there are no utilities to build them on.
    if (mUtilities)
        mToolBarRoutines = std::make_unique<ToolBarRoutines>(*mUtilities, this->prompter());
}

Prompter *ImageViewPrivate::prompter() const
{
    auto *self = const_cast<ImageViewPrivate *>(this);
    if (!mControlPrompter) {
        // The lambda looks at mPrompter for each box, so pointers handed out earlier follow a
        // change of prompter. The control's own message boxes are created the first time one is
        // needed without a host prompter.
        self->mControlPrompter = std::make_unique<ControlPrompter>([self]() -> Prompter * {
            if (self->mPrompter)
                return self->mPrompter;
            if (!self->mOwnPrompter)
                self->mOwnPrompter = std::make_unique<MessageBoxPrompter>(self->q);
            return self->mOwnPrompter.get();
        });
    }
    return mControlPrompter.get();
}

void ImageViewPrivate::setDialogRunner(DialogRunner *runner)
{
    mDialogRunner = runner;
}

DialogRunner *ImageViewPrivate::dialogRunner() const
{
    // As with the prompter, a runner set by the host comes first and is not owned; otherwise the
    // control makes its own once and keeps it.
    if (mDialogRunner)
        return mDialogRunner;
    if (!mOwnDialogRunner)
        const_cast<ImageViewPrivate *>(this)->mOwnDialogRunner = std::make_unique<ExecDialogRunner>();
    return mOwnDialogRunner.get();
}

void ImageViewPrivate::setAmbient(const Ambient &ambient)
{
    // Stores the values and applies nothing: a new background colour reaches the control when
    // AmbientChanged("BackColor") follows, and the font is used by InitProperties and as the bag
    // default.
    mAmbient = ambient;
}

void ImageViewPrivate::AmbientChanged(const QString &name)
{
    DebugWrite(QStringLiteral("UserControl_AmbientChanged Fired for '") + name + QLatin1Char('\''));
    if (name.compare(QLatin1String("BACKCOLOR"), Qt::CaseInsensitive) == 0) {
        // Sets the field directly and not through the property's put, so copying the container's
        // colour does not itself mark the control as changed.
        mBackColor = oleFromColor(mAmbient.BackColor);
        applyColors();
    }
}

void ImageViewPrivate::PropertyChanged(const QString &name)
{
    // Set before the signal, so a receiver that saves the control or asks for its state already
    // sees it as changed.
    mDirty = true;
    Q_EMIT q->propertyChanged(name);
}

void ImageViewPrivate::hostPut(const QString &name, const QVariant &value)
{
    // The host's put refuses a value without throwing; here the refusal goes on to the caller.
    RefusalsThrow refusalsThrow(q);
    const QMetaObject *mo = q->metaObject();
    // An unknown name gives -1, and a property inherited from QWidget has an index below
    // ImageView's offset, so one comparison refuses both with 438. Names are case-sensitive:
    // "Enabled" is the control's own, "enabled" belongs to QWidget.
    const int index = mo->indexOfProperty(name.toLatin1().constData());
    if (index < ImageView::staticMetaObject.propertyOffset())
        throw PlatformError(438, QStringLiteral("Object doesn't support this property or method"));
    const QMetaProperty prop = mo->property(index);
    if (!prop.isWritable())
        throw PlatformError(383, QStringLiteral("Property is read-only"));
    // coerce may throw 13 or 6 before anything is written, so a value it refuses leaves the
    // property as it was.
    if (!prop.write(q, coerce(value, prop)))
        throw PlatformError::standard(err::kTypeMismatch);
}

QVariant ImageViewPrivate::hostGet(const QString &name) const
{
    const QMetaObject *mo = q->metaObject();
    const int index = mo->indexOfProperty(name.toLatin1().constData());
    if (index < ImageView::staticMetaObject.propertyOffset())
        throw PlatformError(438, QStringLiteral("Object doesn't support this property or method"));
    const QMetaProperty prop = mo->property(index);
    QVariant value = prop.read(q);
    // Enum values leave as plain numbers, the same form that coerce accepts on the way in.
    if (prop.isEnumType())
        value = QVariant(value.toInt());
    return value;
}

void ImageViewPrivate::putBagValue(const BagEntry &entry, const QVariant &value)
{
    // A bag value takes the same way as one from the host, so it meets the same conversions and
    // the same rules in the property's put.
    hostPut(entry.property, value);
}

QVariant ImageViewPrivate::readBagValue(const BagEntry &entry) const
{
    const QMetaObject *mo = q->metaObject();
    // The index is used unchecked because the names come from bagEntries; a misspelt property
    // there would give an invalid QMetaProperty here.
    const QMetaProperty prop = mo->property(mo->indexOfProperty(entry.property.toLatin1().constData()));
    QVariant value = prop.read(q);
    const QVariant def = bagDefault(entry.key);
    // Value and default should reach WriteProperty in one type, or equal values could look
    // different. Enums are already plain numbers by now, like the qint32 defaults in their rows.
    if (prop.isEnumType())
        value = QVariant(value.toInt());
    else if (def.isValid() && value.metaType() != def.metaType())
        value.convert(def.metaType());
    return value;
}

void ImageViewPrivate::InitProperties()
{
    mInitialised = true;
    StepRunner run(errs(), prompter(), proc("UserControl_InitProperties"), StepRunner::Box::Continue);
    run([&] { DebugWrite(QStringLiteral("UserControl_InitProperties Fired.")); });
    // What a host put before the initialisation (a form's properties, for instance) stays.
    run([&] {
        // The row for Font is not marked for an initial put, so the ambient font is applied here,
        // ahead of the table's other defaults.
        if (!mHostSet.contains(QLatin1String("Font")))
            setFontProperty(mAmbient.Font);
    });
    for (const BagEntry &entry : bagEntries()) {
        // Each put is a step of its own. Rows such as BackColor, Enabled and BorderStyle are not
        // marked for it and keep the values they have.
        if (entry.initPut && !mHostSet.contains(entry.property))
            run([&] { putBagValue(entry, bagDefault(entry.key)); });
    }
    run([&] {
        // The log level is set on the log itself, since its row is not put in the loop above. The
        // log may be missing if its initialisation step failed.
        if (mLog)
            mLog->setMinimumEventLevel(cLogEvent::kInformation);
    });
    commonTail(false, nullptr);
}

void ImageViewPrivate::ReadProperties(const PropertyBag &bag)
{
    mInitialised = true;
    StepRunner run(errs(), prompter(), proc("UserControl_ReadProperties"), StepRunner::Box::Continue);
    run([&] { DebugWrite(QStringLiteral("UserControl_ReadProperties Fired.")); });
    for (const BagEntry &entry : bagEntries()) {
        // Left to step T3 of commonTail, which sets the level directly on the log.
        if (entry.key == QLatin1String("MinEventLevel"))
            continue;
        // mHostSet is not consulted, unlike in InitProperties, so what the bag gives replaces a
        // value the host has put before.
        run([&] { putBagValue(entry, bag.ReadProperty(entry.key, bagDefault(entry.key))); });
    }
    commonTail(true, &bag);
}

void ImageViewPrivate::commonTail(bool restoring, const PropertyBag *bag)
{
    // Shared end of both ways to start. restoring selects the procedure name used in reports and,
    // together with the bag, whether T3 runs. Clear comes last, so either way starts without a
    // document.
    StepRunner run(errs(),
        prompter(),
        proc(restoring ? "UserControl_ReadProperties" : "UserControl_InitProperties"),
        StepRunner::Box::Continue);
    // T1: button style and grayscale from the user's settings.
    run([&] {
        // setChecked does not emit triggered, so the click handlers stay quiet here; the toolbar
        // is set up from these choices later, in T6.
        mnuPopup1ButtonCaptions->setChecked(
            settings().readBool(AppInfo::title(), kSettings, QStringLiteral("ButtonCaptions"), false));
        mnuPopup1LargeButtons->setChecked(
            settings().readBool(AppInfo::title(), kSettings, QStringLiteral("BigButtons"), true));
        // One setting serves both items: BigButtons true checks Large and leaves Small unchecked.
        mnuPopup1SmallButtons->setChecked(!mnuPopup1LargeButtons->isChecked());
        SetGrayscale(settings().readBool(AppInfo::title(), kSettings, QStringLiteral("GrayScale"), true));
    });
    // T2: who and where, sent with every request.
    run([&] {
        if (mUtilities) {
            mUserLogin = mUtilities->GetNTLogin();
            mMachineName = mUtilities->GetWorkstationID();
        }
    });
    // T3
    if (restoring && bag) {
        run([&] {
            if (mLog) {
                const auto level = std::find_if(bagEntries().begin(), bagEntries().end(), [](const BagEntry &e) {
                    return e.key == QLatin1String("MinEventLevel");
                });
                // The iterator is used without a test for the end because the table holds this
                // key; renaming the row means changing the search as well.
                const BagEntry &entry = *level;
                const QVariant v = bag->ReadProperty(entry.key, entry.defaultValue);
                mLog->setMinimumEventLevel(conv::toInt32(
                    v.metaType().id() == QMetaType::QString ? conv::toDouble(v.toString()) : v.toDouble()));
            }
        });
    }
    // T4
    run([&] { mGrayHold = -1; });
    // T5
    run([&] {
        // The view's scroll information keeps its line step of 30 pixels from its creation on.
        lvrImage->setSizeMode(ViewGeometry::kFitWidth);
    });
    // T6
    run([&] { tlbImage_Init(); });
    // T7
    run([&] { imgPan(); });
    // T8
    run([&] { Clear(); });
}

void ImageViewPrivate::WriteProperties(PropertyBag &bag) const
{
    // The method is const for the container, but writing to the debug window is not, hence the
    // cast.
    auto *self = const_cast<ImageViewPrivate *>(this);
    StepRunner run(errs(), prompter(), proc("UserControl_WriteProperties"), StepRunner::Box::Continue);
    run([&] { self->DebugWrite(QStringLiteral("UserControl_WriteProperties Fired.")); });
    for (const BagEntry &entry : bagEntries()) {
        // Without a log there is no level to read, so the key is left out of the bag instead of
        // being written with an invented value.
        if (entry.key == QLatin1String("MinEventLevel") && !mLog)
            continue;
        // The default goes along with the value so that the bag can compare the two. For Font and
        // PublicKey it is worked out now, from the ambient font and the user's setting.
        run([&] { bag.WriteProperty(entry.key, readBagValue(entry), bagDefault(entry.key)); });
    }
    // The bag has been given the current values, so the control counts as unchanged until
    // PropertyChanged runs again.
    mDirty = false;
}

bool ImageViewPrivate::isIdle() const
{
    // The resize hold counts as work: the picture is final only once grayscale is back.
    return mPendingRequests.isEmpty() && (!mReader || mReader->pendingCount() == 0) && !tmrDelay->isActive()
        && !(mThumbs && (mThumbs->isLoadPending() || mThumbs->isDecoding())) && !tmrResizeDelay->isActive();
}

QJsonObject ImageViewPrivate::automationState() const
{
    QJsonArray buttons;
    // Taken from the toolbar's actions, so the order is the one on screen and separators are
    // included if they are present.
    for (QAction *a : tlbImage->actions()) {
        buttons.append(QJsonObject {{QStringLiteral("key"), ToolBarRoutines::buttonKey(a)},
            {QStringLiteral("style"), ToolBarRoutines::buttonStyle(a)},
            {QStringLiteral("enabled"), a->isEnabled()},
            {QStringLiteral("checked"), a->isChecked()},
            {QStringLiteral("caption"), ToolBarRoutines::buttonCaption(a)}});
    }
    QJsonArray paths;
    for (const QString &p : mPagePaths)
        paths.append(p);
    QJsonArray thumbs;
    for (bool t : mThumbRequests)
        thumbs.append(t);
    // Visibility is read with isHidden() and not isVisible(), so a box that has been shown counts
    // as visible even while the control's window is not on screen. Helpers that do not exist give
    // an empty object, an empty path or 0, which lets the state be read after Terminate too.
    return QJsonObject {
        {QStringLiteral("mDocID"), mDocID},
        {QStringLiteral("mPage"), mPage},
        {QStringLiteral("mPageCount"), mPageCount},
        {QStringLiteral("mInitialContact"), mInitialContact},
        {QStringLiteral("mPendingRequests"), QJsonArray::fromStringList(mPendingRequests.keys())},
        {QStringLiteral("mPagePaths"), paths},
        {QStringLiteral("mThumbRequests"), thumbs},
        {QStringLiteral("thumbnails"), mThumbs ? mThumbs->state() : QJsonObject()},
        {QStringLiteral("downloadsRunning"), mReader ? mReader->pendingCount() : 0},
        {QStringLiteral("pageFolder"), mPageFolder ? mPageFolder->path() : QString()},
        {QStringLiteral("mGrayHold"), mGrayHold},
        {QStringLiteral("grayscale"), IsGrayscale()},
        {QStringLiteral("debugMode"), mDebugMode},
        {QStringLiteral("debugWindowVisible"), !txtDebug->isHidden()},
        {QStringLiteral("pageText"), txtPage->text()},
        {QStringLiteral("statusVisible"), !txtCacheLoad->isHidden()},
        {QStringLiteral("statusText"), txtCacheLoad->text()},
        {QStringLiteral("progress"),
            QJsonObject {{QStringLiteral("visible"), !pgbPrintCache->isHidden()},
                {QStringLiteral("value"), pgbPrintCache->value()},
                {QStringLiteral("maximum"), pgbPrintCache->maximum()}}},
        {QStringLiteral("viewPointer"), mViewPointer},
        {QStringLiteral("largeButtons"), mnuPopup1LargeButtons->isChecked()},
        {QStringLiteral("buttonCaptions"), mnuPopup1ButtonCaptions->isChecked()},
        {QStringLiteral("toolbar"), buttons},
        {QStringLiteral("dirty"), mDirty},
        {QStringLiteral("idle"), isIdle()},
        {QStringLiteral("designMode"), designMode()},
        {QStringLiteral("view"),
            QJsonObject {{QStringLiteral("zoom"), lvrImage->zoom()},
                {QStringLiteral("sizeMode"), lvrImage->sizeMode()},
                {QStringLiteral("dragMode"), lvrImage->panMode() ? QStringLiteral("pan") : QStringLiteral("selection")},
                {QStringLiteral("grayscale"), lvrImage->grayscale()},
                {QStringLiteral("horizontalScroll"), lvrImage->horizontalScrollInfo().position},
                {QStringLiteral("verticalScroll"), lvrImage->verticalScrollInfo().position},
                {QStringLiteral("horizontalScrollMax"), lvrImage->horizontalScrollInfo().maximum},
                {QStringLiteral("verticalScrollMax"), lvrImage->verticalScrollInfo().maximum},
                {QStringLiteral("mousePointer"), lvrImage->mousePointer()},
                {QStringLiteral("autoRepaint"), lvrImage->autoRepaint()},
                {QStringLiteral("imageWidth"), lvrImage->raster().width()},
                {QStringLiteral("imageHeight"), lvrImage->raster().height()},
                {QStringLiteral("savedViews"), LeadImageHelp ? int(LeadImageHelp->savedViews().size()) : 0}}},
    };
}

} // namespace scrivio
