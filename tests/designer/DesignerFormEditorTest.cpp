#include "PersistedProperties.h"
#include "TempConfigHome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaProperty>
#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>
#include <QtDesigner/QDesignerPropertyEditorInterface>
#include <QtDesigner/QDesignerPropertySheetExtension>
#include <QtDesigner/QDesignerWidgetDataBaseInterface>
#include <QtDesigner/QExtensionManager>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Messages Qt logs while a test runs.
QStringList gMessages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    gMessages << text;
}

// Designer's own form editor (the core, its plugin manager, a form window and the property
// editor), finding the built plugin the way Designer does: in the designer/ folder of a plugin
// path.
class FormEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        const QString pluginsRoot
            = QFileInfo(QStringLiteral(SCRIVIO_DESIGNER_PLUGIN)).absolutePath() + QStringLiteral("/..");
        QCoreApplication::addLibraryPath(pluginsRoot);
        QDesignerComponents::initializeResources();
        core = QDesignerComponents::createFormEditor(nullptr);
        QDesignerComponents::initializePlugins(core);
        propertyEditor = QDesignerComponents::createPropertyEditor(core, nullptr);
        core->setPropertyEditor(propertyEditor);
        // After the property editor, which it connects to; form windows need it.
        integration = new QDesignerIntegration(core, nullptr);
    }

    // The parts go in the reverse order of their making, the form editor last, as they refer to it.
    void TearDown() override
    {
        delete form;
        delete integration;
        delete propertyEditor;
        delete core;
    }

    // A form holding one ImageView as Designer writes it, with a few edited properties.
    QWidget *loadForm()
    {
        form = core->formWindowManager()->createFormWindow(nullptr);
        form->setContents(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <widget class="scrivio::ImageView" name="imageView">
   <property name="geometry"><rect><x>0</x><y>0</y><width>400</width><height>300</height></rect></property>
   <property name="EngineAddress"><string>http://127.0.0.1:8080/engine</string></property>
   <property name="FetchDelay"><number>750</number></property>
   <property name="DfPrintPaperSize"><enum>scrivio::ImageView::psA4</enum></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>scrivio::ImageView</class><extends>QWidget</extends><header>scrivio/ImageView.h</header></customwidget>
 </customwidgets>
</ui>
)"));
        return form->mainContainer() ? form->mainContainer()->findChild<QWidget *>(QStringLiteral("imageView"))
                                     : nullptr;
    }

    scrivio::test::TempConfigHome config;
    QDesignerFormEditorInterface *core = nullptr;
    QDesignerIntegration *integration = nullptr;
    QDesignerPropertyEditorInterface *propertyEditor = nullptr;
    QDesignerFormWindowInterface *form = nullptr;
};

TEST_F(FormEditor, WidgetBoxOffersTheControl)
{
    QDesignerWidgetDataBaseInterface *db = core->widgetDataBase();
    const int index = db->indexOfClassName(QStringLiteral("scrivio::ImageView"));
    ASSERT_GE(index, 0) << "the plugin was not loaded by Designer's plugin manager";
    QDesignerWidgetDataBaseItemInterface *item = db->item(index);
    EXPECT_TRUE(item->isCustom());
    EXPECT_FALSE(item->isContainer());
    EXPECT_EQ(item->group(), QStringLiteral("Scrivio"));
    EXPECT_EQ(item->includeFile(), QStringLiteral("scrivio/ImageView.h"));
}

// A saved form loads with its values, and the persisted properties are in the property sheet, shown.
TEST_F(FormEditor, FormLoadsAndThePersistedPropertiesAreInTheSheet)
{
    QWidget *view = loadForm();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(QByteArray(view->metaObject()->className()), QByteArray("scrivio::ImageView"));
    EXPECT_EQ(view->property("EngineAddress").toString(), QStringLiteral("http://127.0.0.1:8080/engine"));
    EXPECT_EQ(view->property("FetchDelay").toInt(), 750);
    EXPECT_EQ(view->property("DfPrintPaperSize").toInt(), 9);

    auto *sheet = qt_extension<QDesignerPropertySheetExtension *>(core->extensionManager(), view);
    ASSERT_NE(sheet, nullptr);
    for (const char *name : kPersistedProperties) {
        SCOPED_TRACE(name);
        const int index = sheet->indexOf(QString::fromLatin1(name));
        ASSERT_GE(index, 0);
        EXPECT_EQ(sheet->isVisible(index), designerEditsAs(name) == nullptr);
        if (const char *editedAs = designerEditsAs(name); editedAs && *editedAs)
            EXPECT_TRUE(sheet->isVisible(sheet->indexOf(QString::fromLatin1(editedAs))));
    }
}

// The property editor has an editor for every property type of the control but one: it has none
// for short, the type of PrintCapFontSize (a 16-bit value in the host interface), and says so.
TEST_F(FormEditor, PropertyEditorHandlesEveryTypeButShort)
{
    QWidget *view = loadForm();
    ASSERT_NE(view, nullptr);
    gMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    propertyEditor->setObject(view);
    qInstallMessageHandler(previous);
    QStringList unsupported;
    for (const QString &message : gMessages) {
        if (message.contains(QLatin1String("is not supported")))
            unsupported << message;
    }
    EXPECT_EQ(unsupported,
        QStringList({QStringLiteral("The property \"PrintCapFontSize\" of type (short) is not supported yet!")}));
}

} // namespace
