#pragma once

#include <QByteArray>
#include <QString>

namespace scrivio
{

// The single-byte code page that every text/byte conversion of the wire protocol goes through.
// Bytes 0x00-0x7F and 0xA0-0xFF are the same code points; 0x80-0x9F carry the code page's extra
// characters (the five unassigned bytes map to the C1 control of the same value, both ways).
// A character the code page cannot hold becomes "?".
class Windows1252
{
public:
    static QByteArray fromText(const QString &text);
    static QString toText(const QByteArray &bytes);
    static char fromChar(QChar c);
    static QChar toChar(char byte);
};

} // namespace scrivio
