/*
 * Renders SVG resources into pixmaps at the screen's pixel ratio and keeps them by key in
 * insertion order; an unknown key gives a null pixmap.
 */
#include "ImageList.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// The artwork lives in this static library's resources, which must be registered by hand.
static void initControlResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace scrivio
{

ImageList ImageList::fromArtwork(const QString &name, int size, const QStringList &keys)
{
    initControlResources();
    ImageList list(name, size);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (const QString &key : keys) {
        QSvgRenderer renderer(QStringLiteral(":/scrivio/icons/%1.svg").arg(key));
        // Artwork that is missing or not valid SVG is skipped, so the list can hold fewer keys
        // than were asked for.
        if (!renderer.isValid())
            continue;
        // At ratio 2 a size of 16 gives a buffer of 32 by 32 pixels, while the painter still draws
        // in 16 by 16 logical units.
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        list.add(key, pixmap);
    }
    return list;
}

void ImageList::add(const QString &key, const QPixmap &image)
{
    for (Entry &e : mEntries) {
        if (e.key == key) {
            // A repeated key replaces its picture and keeps its place in keys().
            e.image = image;
            return;
        }
    }
    mEntries.append({key, image});
}

bool ImageList::contains(const QString &key) const
{
    for (const Entry &e : mEntries) {
        if (e.key == key)
            return true;
    }
    return false;
}

QPixmap ImageList::image(const QString &key) const
{
    for (const Entry &e : mEntries) {
        if (e.key == key)
            return e.image;
    }
    return {};
}

QStringList ImageList::keys() const
{
    QStringList result;
    for (const Entry &e : mEntries)
        result.append(e.key);
    return result;
}

} // namespace scrivio
