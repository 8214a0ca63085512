#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace scrivio
{

// The control's persisted properties: named values, each written with its default. A value equal
// to its default is not stored, so a bag holds only what differs from a new control. The bag's
// file form is an INI file with one section, [ImageView].
class PropertyBag
{
public:
    // The stored value or, for a key the bag does not hold, the default. A stored text (as every
    // value read from a file is) is converted to the default's type when it converts cleanly;
    // otherwise the stored value is returned as it is and the caller decides what it means.
    QVariant ReadProperty(const QString &name, const QVariant &defaultValue) const;
    // Stores the value, or removes the key when the value equals the default.
    void WriteProperty(const QString &name, const QVariant &value, const QVariant &defaultValue);

    bool contains(const QString &name) const;
    // Stored keys in the order they were first written (for a loaded bag: the order read).
    QStringList keys() const;
    void clear() { mEntries.clear(); }

    // Replaces the contents with the [ImageView] section of the file (a UTF-8 byte-order mark at
    // its start is skipped). False (and an empty bag) when the file does not exist, is larger than
    // kMaxFileBytes, holds control characters other than tabs and line ends (it is no text), or
    // cannot be read as an INI file; *why then says which, for the person to read.
    bool loadIni(const QString &path, QString *why = nullptr);
    // Writes the bag as the file's [ImageView] section: a new file made beside it takes its place,
    // so nothing of the old file is read and a failed write leaves it as it was. False when it cannot.
    bool saveIni(const QString &path) const;

    static QString sectionName() { return QStringLiteral("ImageView"); }
    // A bag of every entry at its longest is a few kilobytes.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 20;

private:
    struct Entry {
        QString name;
        QVariant value;
    };
    qsizetype indexOf(const QString &name) const;

    QList<Entry> mEntries;
};

} // namespace scrivio
