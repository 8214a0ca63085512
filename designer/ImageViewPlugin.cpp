#include "ImageViewPlugin.h"

#include "Ambient.h"
#include "DesignImageView.h"

#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace scrivio
{

ImageViewPlugin::ImageViewPlugin(QObject *parent)
    : QObject(parent)
{
}

// The class name as forms and uic use it: uic declares the member with this type.
QString ImageViewPlugin::name() const
{
    return QStringLiteral("scrivio::ImageView");
}

QString ImageViewPlugin::group() const
{
    return QStringLiteral("Scrivio");
}

QString ImageViewPlugin::toolTip() const
{
    return QStringLiteral("Document-image viewer");
}

QString ImageViewPlugin::whatsThis() const
{
    return QStringLiteral("The Scrivio document-image viewer control. Set EngineAddress and the request "
                          "properties here; at run time call LoadDocumentByDocID to show a document.");
}

// The path under which the library installs the control's header.
QString ImageViewPlugin::includeFile() const
{
    return QStringLiteral("scrivio/ImageView.h");
}

// Drawn here from the SVG artwork, so that the widget box shows it without Qt's SVG icon engine.
QIcon ImageViewPlugin::icon() const
{
    QSvgRenderer renderer(QStringLiteral(":/scrivio/designer/ImageView.svg"));
    QIcon icon;
    for (const int side : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool ImageViewPlugin::isContainer() const
{
    return false;
}

QWidget *ImageViewPlugin::createWidget(QWidget *parent)
{
    auto *view = new DesignImageView(parent);
    Ambient ambient;
    ambient.Font = parent ? parent->font() : view->font();
    ambient.BackColor = (parent ? parent->palette() : view->palette()).color(QPalette::Window);
    ambient.UserMode = false;
    // The control initialises itself as a new control when Designer first shows it; what the form
    // sets before that stays.
    view->setAmbient(ambient);
    return view;
}

bool ImageViewPlugin::isInitialized() const
{
    return mInitialized;
}

void ImageViewPlugin::initialize(QDesignerFormEditorInterface *)
{
    mInitialized = true;
}

// 400 x 300 pixels: room for the toolbar and a page at a readable size.
QString ImageViewPlugin::domXml() const
{
    return QStringLiteral(R"(<ui language="c++">
 <widget class="scrivio::ImageView" name="imageView">
  <property name="geometry">
   <rect>
    <x>0</x>
    <y>0</y>
    <width>400</width>
    <height>300</height>
   </rect>
  </property>
 </widget>
 <customwidgets>
  <customwidget>
   <class>scrivio::ImageView</class>
   <extends>QWidget</extends>
   <header>scrivio/ImageView.h</header>
   <propertyspecifications>
    <stringpropertyspecification name="EngineAddress" notr="true" type="singleline"/>
    <stringpropertyspecification name="Delimiter" notr="true" type="singleline"/>
    <stringpropertyspecification name="PublicKey" notr="true" type="singleline"/>
    <stringpropertyspecification name="LogFileName" notr="true" type="singleline"/>
   </propertyspecifications>
  </customwidget>
 </customwidgets>
</ui>
)");
}

} // namespace scrivio
