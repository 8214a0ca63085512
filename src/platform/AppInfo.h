#pragma once

#include <QString>

namespace scrivio
{

// The application title and version the control reports and uses as its settings application name.
struct AppInfo {
    static QString title() { return QStringLiteral("ScrivioInet2"); }
    static constexpr int kMajor = 2;
    static constexpr int kMinor = 2;
    static constexpr int kRevision = 6;
    static QString versionText() { return QStringLiteral("2.2.6"); }
};

} // namespace scrivio
