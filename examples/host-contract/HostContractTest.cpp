// The host contract, as a Qt application that embeds the control meets it. This program sees only
// the installed header and links only the shared library; the document server it talks to is the
// program given with --docserver (default: scrivio-docserver on PATH), on 127.0.0.1.
//
//   host-contract [--docserver PATH] [--designer-plugin PATH] [gtest options]

#include "ui_ContractForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <gtest/gtest.h>

#include <memory>
#include <scrivio/ImageView.h>

using scrivio::ImageView;

namespace
{

QString gDocServer = QStringLiteral("scrivio-docserver");
QString gDesignerPlugin;
constexpr int kDeadlineMs = 60000;

// A document server on 127.0.0.1 serving one document, 4711: five PNG pages of some KB each (a
// page file must be larger than the answers the control reads as text).
class DocServer
{
public:
    explicit DocServer(const QStringList &switches = {})
    {
        QDir docs(mDocs.path());
        docs.mkdir(QStringLiteral("4711"));
        for (int page = 1; page <= 5; ++page) {
            QImage image(200, 280, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb((x * y + page) % 256, (x + 3 * y) % 256, (7 * x + y * page) % 256));
            }
            image.save(docs.filePath(QStringLiteral("4711/%1.png").arg(page)), "PNG");
        }
        mProcess.start(gDocServer,
            QStringList {
                QStringLiteral("--docs"), mDocs.path(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}
                + switches);
        if (!QTest::qWaitFor(
                [&] { return mProcess.canReadLine() || mProcess.state() == QProcess::NotRunning; }, kDeadlineMs))
            return;
        const QByteArray line = mProcess.readLine().trimmed();
        if (line.startsWith("READY "))
            address = QString::fromLatin1(line.mid(6));
    }
    ~DocServer()
    {
        mProcess.kill();
        mProcess.waitForFinished(kDeadlineMs);
    }

    QString address;

private:
    QTemporaryDir mDocs;
    QProcess mProcess;
};

// A host window: a QMainWindow whose status bar follows PageChanged, with the control in the middle.
struct Host {
    explicit Host(const QString &address)
        : view(new ImageView(window.get()))
    {
        window->setCentralWidget(view);
        window->resize(800, 600);
        view->setEngineAddress(address);
        QObject::connect(view, &ImageView::PageChanged, window.get(), [this](qint32 docID, qint32 page) {
            window->statusBar()->showMessage(QStringLiteral("Page %1 of document %2").arg(page).arg(docID));
        });
    }

    bool loadAndSettle(qint32 docID)
    {
        window->show();
        view->LoadDocumentByDocID(docID, 1);
        return QTest::qWaitFor(
            [&] { return view->Page() == 1 && view->PageCount() == 5 && view->isIdle(); }, kDeadlineMs);
    }

    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    ImageView *view;
};

bool visibleWindowsLeft()
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible())
            return true;
    }
    return false;
}

class HostContract : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<DocServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { ASSERT_FALSE(server->address.isEmpty()) << "no document server"; }
    void TearDown() override { EXPECT_FALSE(visibleWindowsLeft()); }

    static std::unique_ptr<DocServer> server;
};

std::unique_ptr<DocServer> HostContract::server;

// 1. A host that updates its status bar from PageChanged is not called into while its window is
// destroyed; closing the window ends the control while the window is still whole.
TEST_F(HostContract, EndOfLifeReachesTheHostOnlyFromAClose)
{
    {
        Host host(server->address);
        ASSERT_TRUE(host.loadAndSettle(4711));
        int heard = 0;
        bool destroying = false;
        QObject listener;
        QObject::connect(host.view, &ImageView::PageChanged, &listener, [&] { heard += destroying ? 1 : 0; });
        QObject::connect(host.view, &ImageView::busyChanged, &listener, [&] { heard += destroying ? 1 : 0; });
        QObject::connect(host.view, &ImageView::docIDChanged, &listener, [&] { heard += destroying ? 1 : 0; });
        destroying = true;
        host.window.reset();
        EXPECT_EQ(heard, 0);
    }
    {
        Host host(server->address);
        ASSERT_TRUE(host.loadAndSettle(4711));
        QSignalSpy changed(host.view, &ImageView::PageChanged);
        EXPECT_TRUE(host.window->close());
        EXPECT_TRUE(host.view->isTerminated());
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
        EXPECT_EQ(host.window->statusBar()->currentMessage(), QStringLiteral("Page 0 of document 0"));
    }
}

// 2. The thumbnail window is a tool window of the host's window and closes with it; a close
// while the initial contact waits on a silent server acts as Cancel.
TEST_F(HostContract, WindowsBelongToTheHostWindow)
{
    Host host(server->address);
    host.view->setThumbsAvailable(true);
    ASSERT_TRUE(host.loadAndSettle(4711));
    host.view->commandAction(QStringLiteral("THUMBS"))->trigger();
    QPointer<QWidget> thumbs;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("fThumbNails"))
            thumbs = w;
    }
    ASSERT_TRUE(thumbs);
    EXPECT_TRUE(thumbs->isVisible());
    EXPECT_EQ(thumbs->windowType(), Qt::Tool);
    ASSERT_NE(thumbs->windowHandle(), nullptr);
    EXPECT_EQ(thumbs->windowHandle()->transientParent(), host.window->windowHandle());
    host.window->close();
    EXPECT_TRUE(!thumbs || !thumbs->isVisible());

    DocServer silent({QStringLiteral("--fault-delay"), QStringLiteral("600000:ic")});
    Host waiting(silent.address);
    waiting.window->show();
    bool returned = false;
    // The close comes from inside the contact's wait (its cancel command is on), as a person's
    // click on the window's close button would.
    QAction *cancel = waiting.view->commandAction(QStringLiteral("CANCEL"));
    QObject::connect(cancel, &QAction::changed, waiting.window.get(), [&] {
        if (cancel->isEnabled())
            QTimer::singleShot(0, waiting.window.get(), [&] { waiting.window->close(); });
    });
    QTimer::singleShot(0, waiting.window.get(), [&] {
        waiting.view->LoadDocumentByDocID(4711, 1);
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned; }, kDeadlineMs));
    EXPECT_TRUE(waiting.view->isTerminated());
}

// 3. A form made by uic (constructor, properties, show) is ready: the toolbar is built with its
// artwork, grayscale display is on, and the form's own values stay.
TEST_F(HostContract, FormFromUicIsReadyOnFirstShow)
{
    QWidget form;
    Ui::ContractForm ui;
    ui.setupUi(&form);
    form.show();
    ImageView *view = ui.imageView;
    EXPECT_EQ(view->EngineAddress(), QStringLiteral("http://127.0.0.1:9/engine"));
    EXPECT_EQ(view->FetchDelay(), 120);
    int buttons = 0;
    for (QToolButton *b : view->findChildren<QToolButton *>()) {
        if (b->objectName().isEmpty() || b->objectName().startsWith(QLatin1String("qt_")))
            continue;
        ++buttons;
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    }
    // 13 buttons: the 14 commands of a toolbar with thumbnails, less the bookmark.
    EXPECT_EQ(buttons, 13);
    EXPECT_NE(view->findChild<QToolButton *>(QStringLiteral("THUMBS")), nullptr);
    QAction *grayscale = view->findChild<QAction *>(QStringLiteral("mnuPopupGrayscale"));
    ASSERT_NE(grayscale, nullptr);
    EXPECT_TRUE(grayscale->isChecked());
    form.close();
}

// 4. Puts from a slot the event loop runs: a refused put keeps the value, is reported with its
// number, source and description, and GetLastError finds it; the slot goes on.
TEST_F(HostContract, RefusedPutsFromAQueuedSlotKeepTheValue)
{
    Host host(server->address);
    host.window->show();
    const QString key = host.view->PublicKey();
    QSignalSpy errors(host.view, &ImageView::errorOccurred);
    bool slotEnded = false;
    QTimer::singleShot(0, host.window.get(), [&] {
        host.view->setProperty("PublicKey", QString());
        host.view->setProperty("Page", 70000);
        host.view->setProperty("ResizeDelay", 150);
        slotEnded = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return slotEnded; }, kDeadlineMs));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 380);
    EXPECT_EQ(errors.at(1).at(0).toInt(), 6);
    EXPECT_FALSE(errors.at(0).at(1).toString().isEmpty());
    EXPECT_FALSE(errors.at(0).at(2).toString().isEmpty());
    EXPECT_EQ(host.view->PublicKey(), key);
    EXPECT_EQ(host.view->Page(), 0);
    EXPECT_EQ(host.view->ResizeDelay(), 150);
    QVariant number, source, description;
    host.view->GetLastError(number, source, description);
    EXPECT_EQ(number.toInt(), 6);
    EXPECT_EQ(description.toString(), errors.at(1).at(2).toString());
    host.window->close();
}

// 5. DocID, Page and PageCount notify, PageCount when the server's count arrives; busyChanged
// brackets the work.
TEST_F(HostContract, PropertiesNotifyAndBusyBracketsTheWork)
{
    const QMetaObject &meta = ImageView::staticMetaObject;
    for (const char *name : {"DocID", "Page", "PageCount"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(meta.property(meta.indexOfProperty(name)).hasNotifySignal());
    }
    Host host(server->address);
    QSignalSpy docs(host.view, &ImageView::docIDChanged);
    QSignalSpy pages(host.view, &ImageView::currentPageChanged);
    QSignalSpy counts(host.view, &ImageView::pageCountChanged);
    QSignalSpy busy(host.view, &ImageView::busyChanged);
    ASSERT_TRUE(host.loadAndSettle(4711));
    ASSERT_FALSE(docs.isEmpty());
    EXPECT_EQ(docs.last().at(0).toInt(), 4711);
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.last().at(0).toInt(), 1);
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.last().at(0).toInt(), 5);
    ASSERT_GE(busy.size(), 2);
    EXPECT_TRUE(busy.first().at(0).toBool());
    EXPECT_FALSE(busy.last().at(0).toBool());
    host.view->setPage(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pages.last().at(0).toInt() == 3 && host.view->isIdle(); }, kDeadlineMs));
    // A resize holds grayscale off for a while, which counts as work: the host hears it start
    // and end, so a host that waits for idle on the signal alone is not left waiting.
    busy.clear();
    host.window->resize(host.window->size() + QSize(40, 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !busy.isEmpty() && !busy.last().at(0).toBool(); }, kDeadlineMs));
    ASSERT_FALSE(busy.isEmpty());
    EXPECT_TRUE(busy.first().at(0).toBool());
    EXPECT_TRUE(host.view->isIdle());
    host.window->close();
}

// 6. The toolbar's commands in the host's own menu: enabled (and checked) with the toolbar.
TEST_F(HostContract, CommandsAreActionsForTheHostsMenus)
{
    Host host(server->address);
    QMenu *menu = host.window->menuBar()->addMenu(QStringLiteral("&Document"));
    for (const QString &name : ImageView::commandNames()) {
        SCOPED_TRACE(name.toStdString());
        QAction *action = host.view->commandAction(name);
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->objectName().isEmpty());
        menu->addAction(action);
    }
    for (const char *name : {"PRINT",
             "QUICKPRINT",
             "CANCEL",
             "PAGEPREV",
             "PAGENEXT",
             "PAGEGOTO",
             "FITWIDTH",
             "FITHEIGHT",
             "FITBEST",
             "ROTL",
             "ROTR",
             "THUMBS",
             "INFO",
             "PAGEFIRST",
             "PAGELAST"})
        EXPECT_TRUE(ImageView::commandNames().contains(QLatin1String(name))) << name;
    ASSERT_TRUE(host.loadAndSettle(4711));
    QAction *next = host.view->commandAction(QStringLiteral("PAGENEXT"));
    QToolButton *nextButton = host.view->findChild<QToolButton *>(QStringLiteral("PAGENEXT"));
    ASSERT_NE(nextButton, nullptr);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(nextButton->isEnabled(), next->isEnabled());
    EXPECT_FALSE(host.view->commandAction(QStringLiteral("PAGEPREV"))->isEnabled());
    EXPECT_FALSE(host.view->commandAction(QStringLiteral("PAGEFIRST"))->isEnabled());
    EXPECT_TRUE(host.view->commandAction(QStringLiteral("PAN"))->isChecked());

    host.view->commandAction(QStringLiteral("PAGELAST"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.view->Page() == 5 && host.view->isIdle(); }, kDeadlineMs));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(nextButton->isEnabled(), next->isEnabled());
    EXPECT_TRUE(host.view->commandAction(QStringLiteral("PAGEFIRST"))->isEnabled());

    // Quick print from the host's menu reaches the print job, which the host cancels.
    int begun = 0;
    QObject::connect(
        host.view,
        &ImageView::PrintJobBegin,
        host.window.get(),
        [&](qint16, const QString &, bool &cancel) {
            ++begun;
            cancel = true;
        },
        Qt::DirectConnection);
    host.view->commandAction(QStringLiteral("QUICKPRINT"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return begun == 1; }, kDeadlineMs));
    host.window->close();
}

// 7. The installed header is the host interface: the enumerated properties use their enums and
// the meta-object offers no procedure of the control's inside.
TEST_F(HostContract, HeaderHoldsTheHostInterface)
{
    const QMetaObject &meta = ImageView::staticMetaObject;
    const struct {
        const char *property;
        const char *enumeration;
    } enums[] = {{"BorderStyle", "BorderStyleConstants"}, {"MinLogLevel", "LogEventLevel"}};
    for (const auto &e : enums) {
        SCOPED_TRACE(e.property);
        const QMetaProperty p = meta.property(meta.indexOfProperty(e.property));
        ASSERT_TRUE(p.isEnumType());
        EXPECT_STREQ(p.enumerator().name(), e.enumeration);
    }
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QByteArray name = meta.method(i).name();
        EXPECT_FALSE(name == "UpdateUI" || name == "tlbImage_ButtonClick" || name == "DebugWrite") << name.constData();
    }
    ImageView view;
    view.setBorderStyle(ImageView::ccFixedSingle);
    EXPECT_EQ(view.property("BorderStyle").toInt(), 1);
}

// 8. In Designer the address, delimiter and key are not translatable, the key is never shown or
// written into a form, and the widget box has the plugin's icon.
TEST_F(HostContract, DesignerKeepsTheKeyOutOfForms)
{
    if (gDesignerPlugin.isEmpty())
        GTEST_SKIP() << "no --designer-plugin given";
    QPluginLoader loader(gDesignerPlugin);
    auto *plugin = qobject_cast<QDesignerCustomWidgetInterface *>(loader.instance());
    ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();
    EXPECT_FALSE(plugin->icon().pixmap(32, 32).isNull());
    const QString dom = plugin->domXml();
    for (const char *name : {"EngineAddress", "Delimiter", "PublicKey"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(dom.contains(QStringLiteral("name=\"%1\" notr=\"true\"").arg(QLatin1String(name))));
    }
    const QMetaObject &meta = ImageView::staticMetaObject;
    EXPECT_FALSE(meta.property(meta.indexOfProperty("PublicKey")).isDesignable());
    EXPECT_TRUE(meta.property(meta.indexOfProperty("EngineAddress")).isDesignable());
}

// 9. A host counting KeyUp hears one per key released, whichever part of the control has the focus.
TEST_F(HostContract, KeyUpOncePerRelease)
{
    Host host(server->address);
    host.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window.get()));
    int ups = 0;
    QObject::connect(host.view, &ImageView::KeyUp, host.window.get(), [&] { ++ups; });
    QWidget *page = host.view->findChild<QWidget *>(QStringLiteral("lvrImage"));
    ASSERT_NE(page, nullptr);
    for (QWidget *target : {page, static_cast<QWidget *>(host.view)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        for (const Qt::Key key : {Qt::Key_A, Qt::Key_Right, Qt::Key_Shift}) {
            ups = 0;
            QTest::keyClick(target, key);
            EXPECT_EQ(ups, 1) << key;
        }
    }
    host.window->close();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The control's settings go to a folder of this run.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--docserver"))
            gDocServer = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--designer-plugin"))
            gDesignerPlugin = args.at(i + 1);
    }
    return RUN_ALL_TESTS();
}
