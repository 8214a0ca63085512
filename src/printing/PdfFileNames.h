#pragma once

#include <QString>

namespace scrivio
{

// Names of the files the PDF printer writes: the first document of a run goes to the named file,
// the n-th to the same name with "-n" before the extension, so that no document of the run
// overwrites another one ("job.pdf", "job-2.pdf", "job-3.pdf").
class PdfFileNames
{
public:
    static QString numbered(const QString &file, int n);
    // The first numbered name from n on; with keepExisting, names of files that exist are skipped.
    // n is advanced to the number used.
    static QString next(const QString &file, int &n, bool keepExisting);
    // Where the PDF printer writes when nobody named a file: the user's documents folder (the home
    // folder when there is none), file "ScrivioInet2.pdf".
    static QString defaultFile();
};

} // namespace scrivio
