/*
 * Checks the calculations behind printing without opening a printer: device capabilities and their
 * text form, font heights, the matching of printer names and the numbering of PDF files. Most
 * tests walk a table of inputs and expected results, chosen at the places where rounding, a 16-bit
 * limit or a cut-off name changes the answer. Failures are compared by number through errorOf().
 */
#include "DeviceCaps.h"
#include "LogicalFont.h"
#include "PdfFileNames.h"
#include "PlatformError.h"
#include "PrinterSelection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

// Gives the number of the PlatformError thrown by f, or 0 when f returns normally. Another type of
// exception is not caught and fails the test.
qint32 errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const PlatformError &e) {
        return e.number();
    }
    return 0;
}

TEST(DeviceCapsTest, TwipsPerPixelUsesTheMillimetreConstant)
{
    struct Row {
        qint32 millimetres, pixels;
        double twips;
    };
    // The ratio is millimetres times 56.7 divided by pixels: 200 * 56.7 = 11340, and 11340 / 5670
    // = 2. A size of 0 is a valid 0; only a resolution of 0 is an error.
    const Row rows[] = {
        {203, 4800, 2.3979375}, // 11510.1 / 4800
        {200, 5670, 2.0},
        {100, 567, 10.0},
        {0, 1000, 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.millimetres);
        DeviceCaps caps;
        caps.Horz_Size = row.millimetres;
        caps.Horz_Res = row.pixels;
        caps.Vert_Size = row.millimetres;
        caps.Vert_Res = row.pixels;
        EXPECT_DOUBLE_EQ(caps.TwipsPerPixelX(), row.twips);
        EXPECT_DOUBLE_EQ(caps.TwipsPerPixelY(), row.twips);
    }
    // No device context: every capability is 0 and the ratios are a division by zero.
    EXPECT_EQ(errorOf([] { (void)DeviceCaps {}.TwipsPerPixelX(); }), 11);
    EXPECT_EQ(errorOf([] { (void)DeviceCaps {}.TwipsPerPixelY(); }), 11);
}

TEST(DeviceCapsTest, CapsTextListsEveryValueWithCrLf)
{
    // The values stand in the order of the text below: dots per inch, resolution, size in
    // millimetres, physical size and offset, each with X before Y.
    DeviceCaps caps {600, 600, 4800, 6600, 203, 279, 5100, 6600, 150, 0};
    EXPECT_EQ(caps.capsText(QStringLiteral("LASER 4")),
        QStringLiteral("Caps for Printer-> LASER 4\r\n"
                       "LogPixels_X = 600\r\n"
                       "LogPixels_Y = 600\r\n"
                       "Horz_Res = 4800\r\n"
                       "Vert_Res = 6600\r\n"
                       "Horz_Size = 203\r\n"
                       "Vert_Size = 279\r\n"
                       "Physical_Width = 5100\r\n"
                       "Physical_Height = 6600\r\n"
                       "PhysicalOffset_X = 150\r\n"
                       "PhysicalOffset_Y = 0\r\n"
                       "TwipsPerPixelX = 2.3979375\r\n"
                       "TwipsPerPixelY = 2.39686363636364\r\n")); // 15819.3 / 6600

    // Without a device context the ratios cannot be computed and their lines are left out.
    const QString empty = DeviceCaps {}.capsText(QString());
    EXPECT_TRUE(empty.startsWith(QStringLiteral("Caps for Printer-> \r\nLogPixels_X = 0\r\n")));
    EXPECT_TRUE(empty.endsWith(QStringLiteral("PhysicalOffset_Y = 0\r\n")));
    EXPECT_FALSE(empty.contains(QStringLiteral("Twips")));
}

TEST(DeviceCapsTest, DoubleTextAsThePlatformWritesIt)
{
    // Fifteen significant digits are kept, which hides the binary remainder of 0.1 + 0.2. An
    // exponent has a sign and at least two digits, as in "1.5E-07".
    const std::pair<double, const char *> rows[] = {
        {2.0, "2"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.5, "-2.5"},
        {1e20, "1E+20"},
        {1.5e-7, "1.5E-07"},
    };
    for (const auto &[value, text] : rows)
        EXPECT_EQ(DeviceCaps::doubleText(value), QString::fromLatin1(text)) << value;
}

TEST(LogicalFontTest, HeightFromPointsAndTwipsPerPixel)
{
    struct Row {
        qint16 points;
        double twipsPerPixel;
        qint32 height;
        qint16 lineHeight;
    };
    // The height is points times 20, divided by twips per pixel, rounded and negated: 12 * 20 /
    // 2.4 = 100 gives -100. The line height is the same number without its sign.
    const Row rows[] = {
        {12, 2.0, -120, 120},
        {12, 2.4, -100, 100},
        {1, 8.0, -2, 2}, // -2.5: halves go to even
        {3, 8.0, -8, 8}, // -7.5
        {5, 8.0, -12, 12}, // -12.5
        {16, 1.2, -267, 267}, // -266.67
        {1638, 1.0, -32760, 32760}, // the largest size whose twips fit in 16 bits
        {-12, 2.0, 120, 120},
        {0, 2.0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.points);
        const LogicalFont font
            = LogicalFont::make(row.points, QStringLiteral("Times New Roman"), 400, 0, row.twipsPerPixel);
        EXPECT_EQ(font.height, row.height);
        EXPECT_EQ(font.lineHeight(), row.lineHeight);
    }
}

TEST(LogicalFontTest, SizesBeyondSixteenBitsAreOverflow)
{
    // 1639 * 20 = 32780 is above 32767, the 16-bit maximum, so the product overflows before it is
    // divided.
    EXPECT_EQ(errorOf([] { LogicalFont::make(1639, QString(), 400, 0, 1.0); }), 6);
    EXPECT_EQ(errorOf([] { LogicalFont::make(-1639, QString(), 400, 0, 1.0); }), 6);
    // The height fits 32 bits, but the line height is a 16-bit value.
    const LogicalFont huge = LogicalFont::make(1000, QString(), 400, 0, 0.5);
    EXPECT_EQ(huge.height, -40000);
    EXPECT_EQ(errorOf([&] { (void)huge.lineHeight(); }), 6);
}

TEST(LogicalFontTest, StyleFlagsWeightAndFace)
{
    struct Row {
        qint32 flags;
        bool italic, strikeOut, underline;
    };
    // The flags are bits that can be combined: 1 is italic, 2 strike-out and 4 underline. Other
    // bits, such as 8, change nothing.
    const Row rows[] = {
        {0, false, false, false},
        {1, true, false, false},
        {2, false, true, false},
        {4, false, false, true},
        {7, true, true, true},
        {8, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        const QFont font = LogicalFont::make(12, QStringLiteral("Times New Roman"), 700, row.flags, 2.0).toQFont();
        EXPECT_EQ(font.italic(), row.italic);
        EXPECT_EQ(font.strikeOut(), row.strikeOut);
        EXPECT_EQ(font.underline(), row.underline);
        EXPECT_EQ(font.weight(), QFont::Bold);
        // The height of -120 becomes a positive pixel size.
        EXPECT_EQ(font.pixelSize(), 120);
        EXPECT_EQ(font.family(), QStringLiteral("Times New Roman"));
    }
    // A weight of 0 leaves the choice open and ends up the same as 400.
    EXPECT_EQ(LogicalFont::make(12, QString(), 0, 0, 2.0).toQFont().weight(), QFont::Normal);
    EXPECT_EQ(LogicalFont::make(12, QString(), 400, 0, 2.0).toQFont().weight(), QFont::Normal);
    const QString longFace = QStringLiteral("A Face Name That Is Longer Than Thirty-One");
    // Face names are cut to 31 characters without an error.
    EXPECT_EQ(LogicalFont::make(12, longFace, 400, 0, 2.0).faceName, longFace.left(31));
}

TEST(PrinterSelectionTest, FirstInstalledMatchBecomesCurrent)
{
    const QString longName = QStringLiteral("Accounting Floor 3 Laser Printer (duplex)"); // 41 characters
    struct Row {
        const char *what;
        QString current;
        QString target;
        QStringList installed;
        // Index into installed, or -1 when nothing has to change, either because the current
        // printer already matches or because no installed one does.
        qsizetype chosen;
    };
    // The current and installed names are cut to 31 characters and compared in upper case, while
    // the target is taken at its full length. A target of 41 characters therefore finds nothing,
    // even when that very printer is installed.
    const Row rows[] = {
        {"current already matches", QStringLiteral("Laser"), QStringLiteral("LASER"), {QStringLiteral("Laser")}, -1},
        {"first of two matches, any case",
            QStringLiteral("Office"),
            QStringLiteral("LASER"),
            {QStringLiteral("Office"), QStringLiteral("laser"), QStringLiteral("LASER")},
            1},
        {"no match", QStringLiteral("Office"), QStringLiteral("PLOTTER"), {QStringLiteral("Office")}, -1},
        {"nothing installed", QStringLiteral("Office"), QStringLiteral("LASER"), {}, -1},
        {"names compared on 31 characters",
            QStringLiteral("Office"),
            longName.left(31).toUpper(),
            {QStringLiteral("Office"), longName},
            1},
        {"a long current name matches on its first 31", longName, longName.left(31).toUpper(), {longName}, -1},
        {"the full long name never matches", QStringLiteral("Office"), longName.toUpper(), {longName}, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(PrinterSelection::choose(row.current, row.target, row.installed), row.chosen);
    }
    EXPECT_EQ(PrinterSelection::printerNameOf(longName), longName.left(31).toUpper());
    // The name ends at the first null character, so what follows it in the record is ignored.
    EXPECT_EQ(PrinterSelection::recordDeviceName(QStringLiteral("hp LaserJet") + QChar(0) + QStringLiteral("junk")),
        QStringLiteral("HP LASERJET"));
    EXPECT_EQ(PrinterSelection::recordDeviceName(QString()), QString());
}

TEST(PdfFileNamesTest, LaterDocumentsGetNumberedNames)
{
    // The number goes before the last dot of the file name. Dots in folder names and a leading dot
    // do not start an extension, and document 1 keeps the name as given.
    const std::tuple<const char *, int, const char *> rows[] = {
        {"/t/job.pdf", 1, "/t/job.pdf"},
        {"/t/job.pdf", 2, "/t/job-2.pdf"},
        {"/t/job.pdf", 12, "/t/job-12.pdf"},
        {"/t/job", 3, "/t/job-3"},
        {"/t/a.b/job.x.pdf", 2, "/t/a.b/job.x-2.pdf"},
        {"/t/.hidden", 2, "/t/.hidden-2"},
        {"job.pdf", 2, "job-2.pdf"},
    };
    for (const auto &[file, n, expected] : rows)
        EXPECT_EQ(PdfFileNames::numbered(QString::fromLatin1(file), n), QString::fromLatin1(expected)) << file << n;

    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("out.pdf"));
    for (const QString &name : {base, dir.filePath(QStringLiteral("out-2.pdf"))}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    int n = 1;
    // With false the base name is returned although the file exists, and n stays 1.
    EXPECT_EQ(PdfFileNames::next(base, n, false), base);
    EXPECT_EQ(n, 1);
    // With true the existing out.pdf and out-2.pdf are passed over, and n is moved on to the
    // number that was free.
    EXPECT_EQ(PdfFileNames::next(base, n, true), dir.filePath(QStringLiteral("out-3.pdf")));
    EXPECT_EQ(n, 3);
}

} // namespace
