#include "EventRelay.h"
#include "PersistedProperties.h"
#include "TempConfigHome.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QColor>
#include <QDomDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using scrivio::test::TempConfigHome;

// The plugin as Designer loads it: a module found by file name, its instance cast to the
// custom-widget interface.
class DesignerPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        loader.setFileName(QStringLiteral(SCRIVIO_DESIGNER_PLUGIN));
        ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
        plugin = qobject_cast<QDesignerCustomWidgetInterface *>(loader.instance());
        ASSERT_NE(plugin, nullptr);
        if (!plugin->isInitialized())
            plugin->initialize(nullptr);
        form = std::make_unique<QWidget>();
        form->resize(640, 480);
    }

    // The widget Designer puts on a form; the form owns it.
    QWidget *createOnForm()
    {
        QWidget *widget = plugin->createWidget(form.get());
        form->show();
        return widget;
    }

    TempConfigHome config;
    QPluginLoader loader;
    QDesignerCustomWidgetInterface *plugin = nullptr;
    std::unique_ptr<QWidget> form;
};

TEST_F(DesignerPlugin, DescribesTheControlConsistentlyForTheWidgetBoxAndUic)
{
    EXPECT_EQ(plugin->name(), QStringLiteral("scrivio::ImageView"));
    EXPECT_EQ(plugin->includeFile(), QStringLiteral("scrivio/ImageView.h"));
    EXPECT_FALSE(plugin->isContainer());
    EXPECT_FALSE(plugin->group().isEmpty());
    EXPECT_FALSE(plugin->toolTip().isEmpty());
    EXPECT_FALSE(plugin->whatsThis().isEmpty());
    EXPECT_FALSE(plugin->icon().pixmap(32, 32).isNull()) << "the SVG icon did not render";

    // Designer refuses a snippet whose widget class is not the plugin's name; uic takes the
    // header of the custom-widget entry.
    QDomDocument dom;
    ASSERT_TRUE(dom.setContent(plugin->domXml()));
    const QDomElement widget = dom.documentElement().firstChildElement(QStringLiteral("widget"));
    EXPECT_EQ(widget.attribute(QStringLiteral("class")), plugin->name());
    EXPECT_FALSE(widget.attribute(QStringLiteral("name")).isEmpty());
    const QDomElement custom = dom.documentElement()
                                   .firstChildElement(QStringLiteral("customwidgets"))
                                   .firstChildElement(QStringLiteral("customwidget"));
    EXPECT_EQ(custom.firstChildElement(QStringLiteral("class")).text(), plugin->name());
    EXPECT_EQ(custom.firstChildElement(QStringLiteral("extends")).text(), QStringLiteral("QWidget"));
    EXPECT_EQ(custom.firstChildElement(QStringLiteral("header")).text(), plugin->includeFile());
    // The address, delimiter and key are not texts for translators.
    QStringList untranslated;
    for (QDomElement entry = custom.firstChildElement(QStringLiteral("propertyspecifications"))
                                 .firstChildElement(QStringLiteral("stringpropertyspecification"));
         !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("stringpropertyspecification"))) {
        if (entry.attribute(QStringLiteral("notr")) == QLatin1String("true"))
            untranslated << entry.attribute(QStringLiteral("name"));
    }
    for (const char *name : {"EngineAddress", "Delimiter", "PublicKey"})
        EXPECT_TRUE(untranslated.contains(QLatin1String(name))) << name;
    const QDomElement rect
        = widget.firstChildElement(QStringLiteral("property")).firstChildElement(QStringLiteral("rect"));
    EXPECT_GT(rect.firstChildElement(QStringLiteral("width")).text().toInt(), 100);
    EXPECT_GT(rect.firstChildElement(QStringLiteral("height")).text().toInt(), 100);
}

// In design mode the control's input handlers do nothing: keys still reach the widget (KeyUp is
// raised) but the viewer's key handler and KeyDown are not, and a right-click on the toolbar
// opens no button-style menu.
TEST_F(DesignerPlugin, CreatesTheControlInDesignMode)
{
    QWidget *widget = createOnForm();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(QByteArray(widget->metaObject()->className()), plugin->name().toLatin1());
    EXPECT_EQ(widget->parent(), form.get());

    QStringList raised;
    scrivio::EventRelay relay(
        *widget, {QStringLiteral("KeyDown"), QStringLiteral("KeyUp")}, [&](const QString &event, const QJsonArray &) {
            raised << event;
            return QJsonObject();
        });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(widget, &release);
    EXPECT_EQ(raised, QStringList({QStringLiteral("KeyUp")}));

    auto *toolBar = widget->findChild<QToolBar *>(QStringLiteral("tlbImage"));
    auto *styleMenu = widget->findChild<QMenu *>(QStringLiteral("mnuPopup1"));
    ASSERT_NE(toolBar, nullptr);
    ASSERT_NE(styleMenu, nullptr);
    ASSERT_TRUE(scrivio::test::waitUntil([&] { return toolBar->isVisible(); }, 5000));
    QTest::mousePress(toolBar, Qt::RightButton, {}, QPoint(toolBar->width() - 3, 5));
    QApplication::processEvents();
    EXPECT_FALSE(styleMenu->isVisible());
}

// The persisted properties (bag key, property) as the property editor needs them: readable,
// writable, designable and stored, so Designer shows them and writes them into the form; the two
// colours are edited as colours, and the key text is neither shown nor written into a form.
TEST_F(DesignerPlugin, PersistedPropertiesAreEditable)
{
    QWidget *widget = createOnForm();
    ASSERT_NE(widget, nullptr);
    const QMetaObject *meta = widget->metaObject();
    for (const char *name : kPersistedProperties) {
        SCOPED_TRACE(name);
        const int index = meta->indexOfProperty(name);
        ASSERT_GE(index, 0);
        const QMetaProperty property = meta->property(index);
        EXPECT_TRUE(property.isReadable());
        EXPECT_TRUE(property.isWritable());
        EXPECT_EQ(property.isDesignable(), designerEditsAs(name) == nullptr);
        EXPECT_TRUE(property.isStored());
        if (const char *editedAs = designerEditsAs(name); editedAs && *editedAs) {
            const QMetaProperty colour = meta->property(meta->indexOfProperty(editedAs));
            EXPECT_TRUE(colour.isDesignable());
            EXPECT_EQ(colour.metaType().id(), QMetaType::QColor);
        }
    }
    // A colour put in the editor is the OLE colour of the persisted property, and back.
    EXPECT_TRUE(widget->setProperty("backgroundColor", QColor(0x11, 0x22, 0x33)));
    EXPECT_EQ(widget->property("BackColor").toUInt(), 0x00332211u);
    EXPECT_EQ(widget->property("backgroundColor").value<QColor>(), QColor(0x11, 0x22, 0x33));
}

// The new-instance sequence ran, so the editor starts from the documented defaults; a value set
// through the meta-object (what the editor and a loaded form do) is the value read back.
TEST_F(DesignerPlugin, PropertiesStartAtTheirDefaultsAndTakeEditedValues)
{
    QWidget *widget = createOnForm();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->property("FetchDelay").toInt(), 300);
    EXPECT_EQ(widget->property("EncBytes").toInt(), 1640);
    EXPECT_EQ(widget->property("PrintUserName").toString(), QStringLiteral("<no name>"));
    EXPECT_EQ(widget->property("Delimiter").toString(), QString(QChar(0x00B7)));
    EXPECT_TRUE(widget->property("PrintPageNums").toBool());

    struct Edit {
        const char *name;
        QVariant value;
    };
    const Edit edits[] = {
        {"EngineAddress", QStringLiteral("http://127.0.0.1:8080/engine")},
        {"FetchDelay", 750},
        {"PrintCoverSheet", true},
        {"PrintCaption", QStringLiteral("Copy for the file")},
        // The editor writes an enum as its value; 9 is A4.
        {"DfPrintPaperSize", 9},
        {"BackColor", QVariant::fromValue(quint32(0x00336699))},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        ASSERT_TRUE(widget->setProperty(edit.name, edit.value));
        QVariant read = widget->property(edit.name);
        ASSERT_TRUE(read.convert(edit.value.metaType()));
        EXPECT_EQ(read, edit.value);
    }
}

// A put the control refuses (its setter throws the platform error) must not unwind through the
// form editor: it is a message box naming the property and the error, and the value stays.
TEST_F(DesignerPlugin, RefusedPutIsAMessageAndTheValueStays)
{
    QWidget *widget = createOnForm();
    ASSERT_NE(widget, nullptr);
    QStringList boxes;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->accept();
        }
    });
    closer.start();

    struct Put {
        const char *name;
        QVariant value;
        const char *error; // the number the control raises
    };
    const Put puts[] = {
        {"PublicKey", QString(), "380"},
        // Page is a 16-bit page number behind a 32-bit property.
        {"Page", 70000, "6"},
    };
    for (const Put &put : puts) {
        SCOPED_TRACE(put.name);
        boxes.clear();
        const QVariant before = widget->property(put.name);
        EXPECT_NO_THROW(widget->setProperty(put.name, put.value));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.at(0).contains(QLatin1String(put.name))) << boxes.at(0).toStdString();
        EXPECT_TRUE(boxes.at(0).contains(QLatin1String(put.error) + QLatin1Char(' '))) << boxes.at(0).toStdString();
        EXPECT_EQ(widget->property(put.name), before);
    }
    // An accepted put asks nothing.
    boxes.clear();
    EXPECT_TRUE(widget->setProperty("PublicKey", QStringLiteral("another key")));
    EXPECT_EQ(widget->property("PublicKey").toString(), QStringLiteral("another key"));
    EXPECT_TRUE(boxes.isEmpty());
}

} // namespace
