/*
 * Builds icons from SVG files on demand and hands them out by key. Creating a list from artwork
 * only notes which files exist; the first lookup of a key reads its file, recolours it for a dark
 * background, thickens the lines for small sizes and keeps the pixmap. Every lookup goes through
 * ready(), which drops an entry whose artwork fails to render, so even const calls can shorten the
 * list.
 */
#include "ImageList.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>

namespace scrivio
{

namespace
{

    // Every stroke-width="N" of the artwork multiplied by factor (never thinner than drawn).
    QByteArray heavierLines(const QByteArray &svg, double factor)
    {
        // At size 16 the caller passes 32 / 16 * 0.7 = 1.4; at 24 it passes about 0.93, which is
        // raised to 1 here.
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

    QByteArray forDarkBackground(QByteArray svg)
    {
        // The pairs are applied one after another, so no dark value may equal the light value of a
        // later pair, or it would be replaced twice.
        for (const auto &c : kDarkColours)
            svg.replace(c.light, c.dark);
        return svg;
    }

} // namespace

ImageList ImageList::fromArtwork(
    const QString &name, int size, const QStringList &keys, const QString &folder, bool darkBackground)
{
    ImageList list(name, size);
    list.mDarkBackground = darkBackground;
    // Taken once, so icons rendered later still use the ratio from the time the list was made.
    list.mPixelRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (const QString &key : keys) {
        const QString artwork = folder + QLatin1Char('/') + key + QStringLiteral(".svg");
        // A repeated key is listed once.
        const bool listed = std::any_of(
            list.mEntries.cbegin(), list.mEntries.cend(), [&key](const Entry &e) { return e.key == key; });
        if (!listed && QFile::exists(artwork))
            list.mEntries.append({key, QPixmap(), artwork});
    }
    return list;
}

void ImageList::render(Entry &entry) const
{
    QFile file(entry.artwork);
    // Cleared before anything can fail, so the file is tried only once; ready() recognises failure
    // by the image still being null.
    entry.artwork.clear();
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray svg = file.readAll();
    if (mDarkBackground)
        svg = forDarkBackground(svg);
    // The artwork is drawn on a 32-pixel grid; smaller icons get heavier lines so they stay legible.
    if (mSize < 32)
        svg = heavierLines(svg, 32.0 / mSize * 0.7);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return;
    // Size 24 at ratio 1.5 gives 36 device pixels, while the painter below still works in 24
    // units.
    QPixmap pixmap(QSize(mSize, mSize) * mPixelRatio);
    pixmap.setDevicePixelRatio(mPixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, mSize, mSize));
    painter.end();
    entry.image = pixmap;
}

const ImageList::Entry *ImageList::ready(const QString &key) const
{
    for (qsizetype i = 0; i < mEntries.size(); ++i) {
        Entry &e = mEntries[i];
        if (e.key != key)
            continue;
        if (!e.artwork.isEmpty()) {
            render(e);
            // Artwork that does not render is no icon of the list.
            if (e.image.isNull()) {
                // This ends the life of e, so the function must return without touching it.
                mEntries.removeAt(i);
                return nullptr;
            }
        }
        return &e;
    }
    return nullptr;
}

void ImageList::add(const QString &key, const QPixmap &image)
{
    for (Entry &e : mEntries) {
        if (e.key == key) {
            e.image = image;
            // Without this, the next lookup would render the old artwork over the added image.
            e.artwork.clear();
            return;
        }
    }
    mEntries.append({key, image, QString()});
}

bool ImageList::contains(const QString &key) const
{
    return ready(key) != nullptr;
}

QPixmap ImageList::image(const QString &key) const
{
    const Entry *e = ready(key);
    return e ? e->image : QPixmap();
}

QStringList ImageList::keys() const
{
    // The keys are copied first because ready() may remove entries, which would upset a loop over
    // mEntries.
    QStringList pending;
    for (const Entry &e : mEntries)
        pending.append(e.key);
    QStringList result;
    for (const QString &key : pending) {
        if (ready(key))
            result.append(key);
    }
    return result;
}

} // namespace scrivio
