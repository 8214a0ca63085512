/*
 * Runs poppler's pdfinfo, pdftotext and pdffonts as child processes and parses their standard
 * output into text, words, font names and a page count. The readers share run(), which answers an
 * empty string when a tool cannot be started, fails or takes longer than two minutes, so such a
 * failure reaches a test as an empty result or a page count of 0.
 */
#include "PdfReadBack.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace scrivio::test
{

namespace
{

    QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {};
        return QString::fromUtf8(process.readAllStandardOutput());
    }

} // namespace

QString pdfInfo(const QString &file, const QString &field)
{
    const QString out = run(QStringLiteral("pdfinfo"), {file});
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        // The colon keeps a field from matching a longer one: "Page" does not take the line
        // "Pages: 2".
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    }
    return {};
}

int pdfPageCount(const QString &file)
{
    return pdfInfo(file, QStringLiteral("Pages")).toInt();
}

QString pdfText(const QString &file)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
}

QList<PdfWord> pdfWords(const QString &file)
{
    QList<PdfWord> words;
    QXmlStreamReader xml(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")}));
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            PdfWord word;
            word.page = page;
            const double xMin = a.value(QLatin1String("xMin")).toDouble();
            const double yMin = a.value(QLatin1String("yMin")).toDouble();
            word.box = QRectF(QPointF(xMin, yMin),
                QPointF(a.value(QLatin1String("xMax")).toDouble(), a.value(QLatin1String("yMax")).toDouble()));
            // readElementText() moves the reader on to the closing tag, so the attributes have to
            // be taken from the start tag first.
            word.text = xml.readElementText();
            words.append(word);
        }
    }
    return words;
}

QStringList pdfFonts(const QString &file)
{
    QStringList fonts;
    const QStringList lines = run(QStringLiteral("pdffonts"), {file}).split(QLatin1Char('\n'));
    // Two heading lines, then one font per line, its name first (subset prefix "ABCDEF+").
    for (qsizetype i = 2; i < lines.size(); ++i) {
        QString name = lines.at(i).section(QLatin1Char(' '), 0, 0);
        // Output that ends in a line break leaves an empty last line after the split.
        if (name.isEmpty())
            continue;
        // "ABCDEF+LiberationSerif" becomes "LiberationSerif", so a test can look a font up by its
        // plain name.
        name.remove(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")));
        fonts.append(name);
    }
    return fonts;
}

} // namespace scrivio::test
