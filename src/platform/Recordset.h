#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace scrivio
{

// A small typed one-row table: named columns with a type code and a defined size, and the values
// of its single row. Type codes follow the usual data-access numbering (3 = 32-bit integer,
// 200 = variable-length text).
class Recordset
{
public:
    struct Column {
        QString name;
        int type;
        qsizetype definedSize;
    };
    static constexpr int kInteger = 3;
    static constexpr int kVarChar = 200;

    void appendColumn(const QString &name, int type, qsizetype definedSize = 0);
    // Throws PlatformError 3265 for a column the table does not have.
    void setValue(const QString &column, const QVariant &value);
    QVariant value(const QString &column) const;

    const QList<Column> &columns() const { return mColumns; }
    qsizetype rowCount() const { return 1; }

private:
    qsizetype indexOf(const QString &column) const;

    QList<Column> mColumns;
    QList<QVariant> mRow;
};

} // namespace scrivio
