#pragma once

#include "FaultPlan.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

namespace scrivio
{

// The documented default key text of the wire format. The server's one copy of it: a host that
// keeps the viewer's default key talks to a server started without --key.
inline constexpr char16_t kDefaultKeyText[] = u"HokdOrvaler pQuib";
// The default delimiter of the wire format (byte B7 of the single-byte code page).
inline constexpr char16_t kDefaultDelimiter = u'\u00B7';
inline constexpr qint32 kDefaultEncBytes = 1640;

// The command line of scrivio-docserver.
struct ServerOptions {
    QString docsDir;
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString key = QString::fromUtf16(kDefaultKeyText);
    QChar delimiter = QChar(kDefaultDelimiter);
    qint32 encBytes = kDefaultEncBytes;
    QStringList icItems;
    QStringList pcItems;
    QString logFile;
    std::vector<FaultRule> faults;
    QString makeSamplesDir;
    bool help = false;
    bool version = false;

    // Arguments without the program name. Each switch takes its value as the next argument or
    // after "=". False, with a message naming the switch, for anything it cannot use.
    bool parse(const QStringList &arguments, QString *error);

    static QString helpText();
};

} // namespace scrivio
