#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace scrivio
{

// Icons of one size, looked up by key (the toolbar's image lists imlLarge and imlSmall).
class ImageList
{
public:
    ImageList() = default;
    ImageList(QString name, int size)
        : mName(std::move(name))
        , mSize(size)
    {
    }

    // The SVG artwork "<folder>/<key>.svg" of every key at size × size pixels (a key without
    // artwork, or whose artwork does not render, is left out). Each icon is rendered when it is
    // first asked for, so a list nobody shows costs nothing. The resources holding the artwork are
    // registered by their owner and stay registered while the list lives. For a dark background the
    // outlines are drawn light and the light fills dark, so the icons stay legible.
    static ImageList fromArtwork(
        const QString &name, int size, const QStringList &keys, const QString &folder, bool darkBackground = false);

    const QString &name() const { return mName; }
    int size() const { return mSize; }
    void add(const QString &key, const QPixmap &image);
    bool contains(const QString &key) const;
    // A null pixmap for a key the list does not hold.
    QPixmap image(const QString &key) const;
    QStringList keys() const;

private:
    struct Entry {
        QString key;
        QPixmap image;
        QString artwork; // the SVG file still to render; empty once rendered (or for an added image)
    };
    // The entry of a key, its artwork rendered; nullptr when the list does not hold the key.
    const Entry *ready(const QString &key) const;
    void render(Entry &entry) const;

    QString mName;
    int mSize = 0;
    bool mDarkBackground = false;
    qreal mPixelRatio = 1.0;
    // Rendering fills the entries in: the list looks the same before and after.
    mutable QList<Entry> mEntries;
};

} // namespace scrivio
