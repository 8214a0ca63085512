/*
 * Renders SVG icons into pixmaps of one size and finds them again by key. The artwork's text is
 * edited before rendering: first the colours for a dark background, then the line widths for small
 * icons. Finished pixmaps go through add, which keeps keys unique, so the linear searches can stop
 * at their first match. Entries keep the order in which their keys were first added.
 */
#include "ImageList.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace scrivio
{

namespace
{

    // Every stroke-width="N" of the artwork multiplied by factor (never thinner than drawn).
    QByteArray heavierLines(const QByteArray &svg, double factor)
    {
        // Size 16 asks for 32 / 16 * 0.7 = 1.4, so a width of 2 becomes 2.8; size 24 asks for
        // 0.93, which is raised to 1.
        factor = qMax(1.0, factor);
        static const QRegularExpression width(QStringLiteral("stroke-width=\"([0-9.]+)\""));
        const QString text = QString::fromUtf8(svg);
        QString result;
        qsizetype last = 0;
        auto it = width.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            result += text.mid(last, m.capturedStart() - last);
            result += QStringLiteral("stroke-width=\"%1\"").arg(m.captured(1).toDouble() * factor);
            last = m.capturedEnd();
        }
        result += text.mid(last);
        return result.toUtf8();
    }

    // The artwork's outline, fill and dark accent colours and what they become on a dark background;
    // the bright accents stay.
    const struct {
        const char *light;
        const char *dark;
    } kDarkColours[] = {{"#27405e", "#e3ebf5"},
        {"#dfe7f1", "#34465c"},
        {"#ffffff", "#2a3a4e"},
        {"#2f7d4a", "#74d89f"},
        {"#b8322a", "#f28b82"},
        {"#fbe3e1", "#5a2a27"}};

    // The rows are applied in turn to the same text, so no dark value may equal the light value of
    // a later row, or it would be recoloured twice. Matching is case-sensitive.
    QByteArray forDarkBackground(QByteArray svg)
    {
        for (const auto &c : kDarkColours)
            svg.replace(c.light, c.dark);
        return svg;
    }

} // namespace

ImageList ImageList::fromArtwork(
    const QString &name, int size, const QStringList &keys, const QString &folder, bool darkBackground)
{
    ImageList list(name, size);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (const QString &key : keys) {
        QFile file(folder + QLatin1Char('/') + key + QStringLiteral(".svg"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray svg = file.readAll();
        if (darkBackground)
            svg = forDarkBackground(svg);
        // The artwork is drawn on a 32-pixel grid; smaller icons get heavier lines so they stay legible.
        if (size < 32)
            svg = heavierLines(svg, 32.0 / size * 0.7);
        QSvgRenderer renderer(svg);
        if (!renderer.isValid())
            continue;
        // The pixmap holds device pixels while painting uses logical ones: at ratio 2 a 16-pixel
        // icon has 32 × 32 pixels but is still drawn into 0..16.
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
    // A known key gets the new image in its old place.
    for (Entry &e : mEntries) {
        if (e.key == key) {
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
