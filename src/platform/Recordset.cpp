/*
 * Keeps a one-row table as two parallel lists, the column descriptions and their values, and
 * reaches a value by looking up its column name without regard to case.
 */
#include "Recordset.h"

#include "PlatformError.h"

namespace scrivio
{

void Recordset::appendColumn(const QString &name, int type, qsizetype definedSize)
{
    mColumns.append({name, type, definedSize});
    // The value list grows with the column list, so an index from indexOf fits both.
    mRow.append(QVariant());
}

qsizetype Recordset::indexOf(const QString &column) const
{
    for (qsizetype i = 0; i < mColumns.size(); ++i) {
        if (mColumns[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw PlatformError(
        3265, QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."));
}

void Recordset::setValue(const QString &column, const QVariant &value)
{
    mRow[indexOf(column)] = value;
}

QVariant Recordset::value(const QString &column) const
{
    return mRow[indexOf(column)];
}

} // namespace scrivio
