#pragma once

#include <QString>

namespace scrivio::bench
{

// Writes page-g4.tif and page-colour.jpg (the benchmark's own sample pages, not scrambled).
bool writeSamples(const QString &dir);

} // namespace scrivio::bench
