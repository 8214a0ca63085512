/*
 * Draws made-up office pages with QPainter, encodes them as TIFF, JPEG or PNG and writes them
 * below one folder. SampleMaker::make lists the files as jobs, and a small pool of threads takes
 * them through a shared counter; a job draws and encodes its file in memory, and the worker saves
 * the bytes. Random choices on a page come from a generator seeded with its document and page
 * number, so it does not matter which thread draws it or when. The first failure is kept under a
 * mutex and stops further jobs, and the README is written only once the others are done.
 */
#include "SampleMaker.h"

#include "TiffMemoryStream.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace scrivio
{
namespace
{

    // US letter at 300 dpi.
    constexpr int kDpi = 300;
    // Letter paper is 8.5 by 11 inches, so 8.5 * 300 = 2550 and 11 * 300 = 3300.
    constexpr int kLetterWidth = 2550;
    constexpr int kLetterHeight = 3300;
    // QImage takes its resolution in dots per metre: 300 / 0.0254 is about 11811.02.
    constexpr int kDotsPerMeter = 11811; // 300 dpi
    constexpr int kMargin = 300; // one inch

    // A small deterministic generator (xorshift64*): the same seed gives the same page everywhere.
    class Rng
    {
    public:
        // Multiplying by an odd constant maps different seeds to different states and spreads
        // neighbouring page numbers far apart. The added constant keeps seed 0 from giving state
        // 0, which the shifts in next() could not leave.
        explicit Rng(quint64 seed)
            : mState(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull)
        {
        }
        // The final product is only the output and is not fed back; the state itself advances by
        // the three shifts alone.
        quint64 next()
        {
            mState ^= mState >> 12;
            mState ^= mState << 25;
            mState ^= mState >> 27;
            return mState * 0x2545F4914F6CDD1Dull;
        }
        // Gives 0 to n - 1; n must be above zero, since it is the divisor.
        int below(int n) { return int(next() % quint64(n)); }
        // Both ends are included: between(8, 19) is 8 + below(12), which gives 8 to 19.
        int between(int lo, int hi) { return lo + below(hi - lo + 1); }
        template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(int(N))]; }

    private:
        // Every draw moves this on, so adding, removing or reordering a draw changes whatever is
        // drawn later on the same page.
        quint64 mState;
    };

    // pick() chooses entries with equal chance, so a repeated word such as "the" turns up more
    // often, as in real text. Entries must not be empty, because sentence() capitalises the first
    // letter. A change in their number alters the text of all pages.
    const char *const kWords[] = {
        "account",
        "review",
        "policy",
        "payment",
        "quarter",
        "schedule",
        "department",
        "contract",
        "invoice",
        "balance",
        "customer",
        "service",
        "report",
        "office",
        "records",
        "approval",
        "meeting",
        "committee",
        "budget",
        "estimate",
        "renewal",
        "coverage",
        "premium",
        "claim",
        "inspection",
        "property",
        "equipment",
        "delivery",
        "order",
        "vendor",
        "terms",
        "conditions",
        "agreement",
        "notice",
        "period",
        "summary",
        "statement",
        "adjustment",
        "request",
        "procedure",
        "the",
        "the",
        "the",
        "of",
        "of",
        "and",
        "and",
        "to",
        "to",
        "in",
        "for",
        "with",
        "on",
        "by",
        "as",
        "is",
        "was",
        "will",
        "has",
        "been",
        "are",
        "be",
        "this",
        "that",
        "each",
        "all",
        "any",
        "our",
        "your",
        "their",
        "following",
        "current",
        "previous",
        "annual",
        "monthly",
        "revised",
        "final",
        "pending",
        "approved",
        "outstanding",
        "regional",
        "central",
        "internal",
        "external",
        "written",
        "required",
        "additional",
        "standard",
        "submitted",
        "received",
        "reviewed",
        "recorded",
        "processed",
        "confirmed",
        "scheduled",
        "issued",
        "members",
        "staff",
        "management",
        "director",
        "clerk",
        "auditor",
        "applicant",
        "tenant",
        "building",
        "warehouse",
        "branch",
        "district",
        "county",
        "section",
        "item",
        "copy",
        "file",
        "letter",
        "form",
        "date",
        "amount",
        "total",
        "rate",
        "cost",
    };

    const char *const kTitles[] = {
        "Quarterly Claims Summary",
        "Policy Renewal Notice",
        "Statement of Account",
        "Minutes of the Board Meeting",
        "Property Inspection Report",
        "Purchase Order Confirmation",
        "Annual Maintenance Schedule",
        "Payroll Adjustment Memo",
        "Vendor Evaluation",
        "Incident Report",
        "Budget Review",
        "Lease Agreement Addendum",
        "Equipment Inventory",
        "Travel Expense Report",
        "Service Level Review",
        "Audit Findings",
        "Credit Application Review",
        "Shipping Manifest",
    };

    const char *const kSubheadings[] = {
        "Background",
        "Summary of Findings",
        "Itemised Costs",
        "Recommendations",
        "Schedule",
        "Payment Details",
        "Open Items",
        "Account Activity",
        "Actions Required",
        "Notes",
    };

    const char *const kDescriptions[] = {
        "Office supplies",
        "Annual service fee",
        "Inspection visit",
        "Replacement parts",
        "Storage rental",
        "Courier delivery",
        "Software licence",
        "Printer toner",
        "Consulting hours",
        "Cleaning contract",
        "Filing cabinets",
        "Insurance premium",
        "Equipment repair",
        "Training session",
        "Postage",
    };

    const char *const kSurnames[] = {"Albright",
        "Castellano",
        "Dunmore",
        "Eklund",
        "Farrow",
        "Gallagher",
        "Haverford",
        "Iverson",
        "Jessup",
        "Kowalski",
        "Lindqvist",
        "Moreau"};

    // Strings together 8 to 19 random words, the first with a capital, and ends with a full stop.
    QString sentence(Rng &rng)
    {
        const int n = rng.between(8, 19);
        QString s;
        for (int i = 0; i < n; ++i) {
            QString w = QString::fromLatin1(rng.pick(kWords));
            if (i == 0)
                w[0] = w[0].toUpper();
            s += w;
            // About one gap in nine gets a comma; the last word gets no separator, so the full
            // stop or the amount follows it directly.
            if (i + 1 < n)
                s += (rng.below(9) == 0) ? QStringLiteral(", ") : QStringLiteral(" ");
        }
        // One sentence in five ends in a sum of money. The cents are padded to two digits, so 5120
        // and 7 give " of $5120.07".
        if (rng.below(5) == 0)
            s += QStringLiteral(" of $%1.%2").arg(rng.between(120, 98000)).arg(rng.below(100), 2, 10, QLatin1Char('0'));
        return s + QLatin1Char('.');
    }

    QString paragraph(Rng &rng, int sentences)
    {
        QStringList parts;
        for (int i = 0; i < sentences; ++i)
            parts << sentence(rng);
        return parts.join(QLatin1Char(' '));
    }

    // Days stop at 28 so that the date exists in every month. Both parts are padded: month 3 and
    // day 7 give "03/07/2026".
    QString dateText(Rng &rng)
    {
        return QStringLiteral("%1/%2/2026")
            .arg(rng.between(1, 12), 2, 10, QLatin1Char('0'))
            .arg(rng.between(1, 28), 2, 10, QLatin1Char('0'));
    }

    // Sizes are in pixels, which keeps the fixed layout independent of the device's dpi: 44 pixels
    // at 300 dpi is 44 / 300 * 72, about 10.6 points. The style strategy asks for glyphs without
    // grey edges, so that the reduction to one bit leaves their shape alone.
    QFont font(const char *family, int pixelSize, bool bold = false, bool italic = false)
    {
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(pixelSize);
        f.setBold(bold);
        f.setItalic(italic);
        f.setStyleStrategy(QFont::NoAntialias);
        return f;
    }

    // What one page shows, fixed by its document and page number.
    struct PageInfo {
        qint32 docId = 0;
        // Counted from 1, as it is printed on the page and used in the file names.
        int page = 1;
        // Only printed, and not part of the seed: a longer document keeps the text of its existing
        // pages, apart from the "of N" in the footer.
        int pageCount = 1;
        // The factor keeps documents apart as long as page numbers stay below 100003, which the
        // limit on the long document in make() ensures. Document 7, page 2 gives 7 * 100003 + 2 =
        // 700023.
        quint64 seed() const { return quint64(docId) * 100003u + quint64(page); }
    };

    // A white page to draw on. Each thread keeps one portrait and one landscape canvas and draws
    // every page on them again, which spares allocating and faulting in 33 MB per page. A caller that
    // still holds the previous page's image keeps it: drawing then works on a copy.
    QImage &blankPage(int width, int height)
    {
        thread_local QImage portrait, landscape;
        QImage &image = width > height ? landscape : portrait;
        // A thread's first call finds a null image of width 0 and allocates it. Later calls find
        // the size unchanged, since the page functions ask for just one portrait and one landscape
        // size.
        if (image.width() != width || image.height() != height) {
            image = QImage(width, height, QImage::Format_RGB32);
            image.setDotsPerMeterX(kDotsPerMeter);
            image.setDotsPerMeterY(kDotsPerMeter);
        }
        // The canvas still shows the page drawn before, so it has to be wiped on every call, not
        // only after allocating.
        image.fill(Qt::white);
        return image;
    }

    // Draws word-wrapped text at the top of the rectangle and returns the height it took.
    int drawParagraph(QPainter &p, const QRect &area, const QString &text)
    {
        // Measured with the painter's current font and the same flags as the drawing, so set the
        // font first and keep both flag lists alike. The height can exceed that of the area when
        // the text does not fit.
        const QRect used = p.fontMetrics().boundingRect(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        p.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        return used.height();
    }

    // A ruled table; columns given as relative widths. Returns the height drawn.
    int drawTable(QPainter &p,
        const QRect &area,
        const QStringList &header,
        const QList<QStringList> &rows,
        const QList<int> &widths,
        int rowHeight,
        int pixelSize)
    {
        // The widths are weights and need not add up to 100; memoPage's add up to 94.
        int total = 0;
        for (int w : widths)
            total += w;
        // Holds the column edges, one more than there are columns. With left 300, width 1950 and
        // weights 12, 34, 18, 10, 20 the edges are 300, 548, 1253, 1626, 1833 and 2247, as each
        // division rounds down.
        QList<int> xs {area.left()};
        for (int w : widths)
            xs << xs.last() + area.width() * w / total;
        // Moves the last edge onto the frame, making up for the rounding: 2247 becomes 2249 in the
        // example above.
        xs.last() = area.right();
        const int lines = int(rows.size()) + 1;
        // The height follows from the number of lines; the height of the area is not used, and
        // callers pass 0.
        const int bottom = area.top() + lines * rowHeight;
        p.setPen(QPen(Qt::black, 4));
        p.drawRect(QRect(QPoint(area.left(), area.top()), QPoint(area.right(), bottom)));
        p.setPen(QPen(Qt::black, 3));
        // A second rule 6 pixels above the one at the bottom of the header row gives the header a
        // double underline.
        p.drawLine(area.left(), area.top() + rowHeight - 6, area.right(), area.top() + rowHeight - 6);
        // Starts at 1 and stops before the last line because the frame already provides the top
        // and bottom edges. The column loop below leaves out the outer edges in the same way.
        for (int r = 1; r < lines; ++r)
            p.drawLine(area.left(), area.top() + r * rowHeight, area.right(), area.top() + r * rowHeight);
        for (qsizetype c = 1; c + 1 < xs.size(); ++c)
            p.drawLine(xs[c], area.top(), xs[c], bottom);
        for (int r = 0; r < lines; ++r) {
            const QStringList &cells = r == 0 ? header : rows[r - 1];
            // The header and the last row are bold; ledgerRows puts its total in that last row.
            p.setFont(font("DejaVu Sans", pixelSize, r == 0 || r == lines - 1));
            // Cells beyond the last column are dropped, and a short row leaves its remaining
            // columns blank.
            for (qsizetype c = 0; c < cells.size() && c + 1 < xs.size(); ++c) {
                // Leaves 18 pixels free on each side of the text, hence 36 off the width.
                const QRect cell(xs[c] + 18, area.top() + r * rowHeight, xs[c + 1] - xs[c] - 36, rowHeight);
                // The last two columns hold quantity and amount and are aligned right, except in
                // the header. A table with other columns at its end would need a different rule.
                const bool number = r > 0 && c >= cells.size() - 2;
                p.drawText(cell, Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft), cells[c]);
            }
        }
        return bottom - area.top();
    }

    // Returns count rows and a total row. Five columns are the minimum: item, description, date,
    // quantity and amount. Each column above five puts a surname between date and quantity, so 7
    // columns give two names per row.
    QList<QStringList> ledgerRows(Rng &rng, int count, int columns)
    {
        QList<QStringList> rows;
        // Money is added up in whole cents, so the total matches the printed rows exactly, with no
        // rounding.
        qint64 sumCents = 0;
        for (int i = 0; i < count; ++i) {
            const int qty = rng.between(1, 40);
            const qint64 cents = qint64(rng.between(150, 250000));
            sumCents += cents * qty;
            // Entries in a braced list are evaluated from left to right, so the draws for code,
            // description and date keep a fixed order.
            QStringList row {QStringLiteral("%1-%2").arg(QChar(u'A' + rng.below(6))).arg(rng.between(1000, 9999)),
                QString::fromLatin1(rng.pick(kDescriptions)),
                dateText(rng)};
            for (int extra = 5; extra < columns; ++extra)
                row << QString::fromLatin1(rng.pick(kSurnames));
            // The amount is price times quantity, split into whole units and padded cents: 5 at
            // 201 cents is 1005, printed as "10.05".
            row << QString::number(qty)
                << QStringLiteral("%1.%2").arg(cents * qty / 100).arg(cents * qty % 100, 2, 10, QLatin1Char('0'));
            rows << row;
        }
        // Needs as many cells as the other rows, with blanks in between; otherwise the sum would
        // slide out of the amount column.
        QStringList total {QStringLiteral("Total"), QString(), QString()};
        for (int extra = 5; extra < columns; ++extra)
            total << QString();
        total << QString() << QStringLiteral("%1.%2").arg(sumCents / 100).arg(sumCents % 100, 2, 10, QLatin1Char('0'));
        rows << total;
        return rows;
    }

    // What a flatbed scan adds: the dark shadows of two punched holes and some dust.
    void scanMarks(QPainter &p, Rng &rng, int width, int height, bool landscape)
    {
        // Without a pen the shapes are filled discs with no outline that would make the small
        // specks bigger.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The holes lie along the top of a landscape sheet and along the left side of a portrait
        // one, well inside the 300 pixel margin. A radius of 42 makes them 84 / 300 = 0.28 inch
        // wide.
        if (landscape) {
            p.drawEllipse(QPoint(width / 3, 110), 42, 42);
            p.drawEllipse(QPoint(2 * width / 3, 110), 42, 42);
        } else {
            p.drawEllipse(QPoint(110, height / 3), 42, 42);
            p.drawEllipse(QPoint(110, 2 * height / 3), 42, 42);
        }
        // Specks may land anywhere, also on text, and have radii of 1 to 4 pixels.
        for (int i = 0; i < 90; ++i) {
            const int r = rng.between(1, 4);
            p.drawEllipse(QPoint(rng.below(width), rng.below(height)), r, r);
        }
        // Only the brush is reset. The pen stays off, so whoever draws after this must set one
        // first.
        p.setBrush(Qt::NoBrush);
    }

    // The large number goes to the top of the area and the small "Page x of y" line to its bottom,
    // so the area must be tall enough for both. Pen and font stay changed afterwards.
    void bigPageNumber(QPainter &p, const QRect &area, int page, int pageCount, const QColor &colour = Qt::black)
    {
        p.setPen(colour);
        p.setFont(font("DejaVu Sans", 380, true));
        p.drawText(area, Qt::AlignHCenter | Qt::AlignTop, QString::number(page));
        p.setFont(font("DejaVu Sans", 40));
        p.drawText(area, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Page %1 of %2").arg(page).arg(pageCount));
    }

    // The name and the reference share one rectangle, one aligned left and the other right. The
    // page is padded to three digits: page 7 of document 12 reads "Ref. 12/007".
    void letterHeader(QPainter &p, const PageInfo &info, int width)
    {
        p.setPen(Qt::black);
        p.setFont(font("DejaVu Sans", 44, true));
        p.drawText(QRect(kMargin, 200, width - 2 * kMargin, 70),
            Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("NORTHBRIDGE MUTUAL ASSURANCE"));
        p.setFont(font("DejaVu Sans", 38));
        p.drawText(QRect(kMargin, 200, width - 2 * kMargin, 70),
            Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("Ref. %1/%2").arg(info.docId).arg(info.page, 3, 10, QLatin1Char('0')));
        p.setPen(QPen(Qt::black, 5));
        p.drawLine(kMargin, 285, width - kMargin, 285);
    }

    // The office page: header, heading, paragraphs, a sub-heading, a table, more text, page number.
    QImage memoPage(const PageInfo &info)
    {
        Rng rng(info.seed());
        QImage &image = blankPage(kLetterWidth, kLetterHeight);
        QPainter p(&image);
        // Memo pages are stored with one bit per pixel, where smoothed grey edges would be forced
        // to black or white.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        letterHeader(p, info, kLetterWidth);

        const int textWidth = kLetterWidth - 2 * kMargin;
        // Running text ends here, 80 pixels above the block with the page number at 2680. From
        // here on y is the top of the free space, and each block moves it down by its own height
        // and a gap.
        const int textBottom = 2600;
        int y = 360;
        p.setFont(font("DejaVu Sans", 84, true));
        p.drawText(QRect(kMargin, y, textWidth, 110),
            Qt::AlignLeft | Qt::AlignVCenter,
            QString::fromLatin1(rng.pick(kTitles)));
        y += 130;
        p.setFont(font("DejaVu Serif", 40, false, true));
        p.drawText(QRect(kMargin, y, textWidth, 60),
            Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Prepared by %1 on %2 for the %3 office")
                .arg(
                    QString::fromLatin1(rng.pick(kSurnames)), dateText(rng), QString::fromLatin1(rng.pick(kSurnames))));
        y += 110;

        p.setFont(font("DejaVu Serif", 44));
        const int before = rng.between(1, 2);
        // The area shrinks as y grows, so it is always what is left above textBottom.
        for (int i = 0; i < before; ++i)
            y += drawParagraph(p, QRect(kMargin, y, textWidth, textBottom - y), paragraph(rng, rng.between(3, 5))) + 45;

        p.setFont(font("DejaVu Sans", 56, true));
        p.drawText(QRect(kMargin, y, textWidth, 80),
            Qt::AlignLeft | Qt::AlignVCenter,
            QString::fromLatin1(rng.pick(kSubheadings)));
        y += 100;
        // With header and total this makes 6 to 10 lines of 68 pixels, a table 408 to 680 pixels
        // high.
        const int rows = rng.between(4, 8);
        y += drawTable(p,
                 QRect(kMargin, y, textWidth, 0),
                 {QStringLiteral("Item"),
                     QStringLiteral("Description"),
                     QStringLiteral("Date"),
                     QStringLiteral("Qty"),
                     QStringLiteral("Amount")},
                 ledgerRows(rng, rows, 5),
                 {12, 34, 18, 10, 20},
                 68,
                 38)
            + 50;

        p.setFont(font("DejaVu Serif", 44));
        // Fills the rest of the page with paragraphs until fewer than 200 pixels are left or the
        // next one would not fit. Each round adds at least 45 to y, so the loop ends.
        while (y < textBottom - 200) {
            const QString text = paragraph(rng, rng.between(2, 4));
            const QRect area(kMargin, y, textWidth, textBottom - y);
            // Measured before drawing, so that no paragraph is cut off at the bottom. The rejected
            // text has used up random numbers all the same, which affects the dust drawn later.
            if (p.fontMetrics().boundingRect(area, Qt::TextWordWrap, text).height() > area.height())
                break;
            y += drawParagraph(p, area, text) + 45;
        }

        bigPageNumber(p, QRect(kMargin, 2680, textWidth, 470), info.page, info.pageCount);
        // Comes last so that holes and dust lie on top of the print, as on a scanned sheet.
        scanMarks(p, rng, kLetterWidth, kLetterHeight, false);
        return image;
    }

    // A landscape ledger sheet (3300 x 2550).
    QImage landscapePage(const PageInfo &info)
    {
        Rng rng(info.seed());
        // The letter sizes are swapped, which also makes blankPage choose the landscape canvas.
        const int width = kLetterHeight, height = kLetterWidth;
        QImage &image = blankPage(width, height);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        letterHeader(p, info, width);
        p.setPen(Qt::black);
        p.setFont(font("DejaVu Sans", 80, true));
        p.drawText(QRect(kMargin, 330, width - 2 * kMargin, 110),
            Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("General Ledger - Regional Accounts"));
        p.setFont(font("DejaVu Serif", 42));
        drawParagraph(p, QRect(kMargin, 460, width - 2 * kMargin, 200), paragraph(rng, 2));
        // 17 rows with header and total make 19 lines of 72 pixels, 1368 in all, so the table
        // reaches from 690 down to 2058. The seven headings, the 7 passed to ledgerRows and the
        // seven weights have to stay in step.
        drawTable(p,
            QRect(kMargin, 690, width - 2 * kMargin, 0),
            {QStringLiteral("Item"),
                QStringLiteral("Description"),
                QStringLiteral("Date"),
                QStringLiteral("Clerk"),
                QStringLiteral("Approved"),
                QStringLiteral("Qty"),
                QStringLiteral("Amount")},
            ledgerRows(rng, 17, 7),
            {10, 24, 13, 14, 14, 8, 17},
            72,
            38);
        p.setFont(font("DejaVu Sans", 300, true));
        p.drawText(QRect(width - kMargin - 600, 1980, 600, 330),
            Qt::AlignRight | Qt::AlignVCenter,
            QString::number(info.page));
        p.setFont(font("DejaVu Sans", 40));
        p.drawText(QRect(kMargin, 2330, width - 2 * kMargin, 60),
            Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("Page %1 of %2").arg(info.page).arg(info.pageCount));
        scanMarks(p, rng, width, height, true);
        return image;
    }

    // A colour letter on the company's letterhead.
    QImage letterheadPage(const PageInfo &info)
    {
        Rng rng(info.seed());
        const QColor navy(18, 42, 96), teal(0, 128, 128), grey(110, 110, 110);
        QImage &image = blankPage(kLetterWidth, kLetterHeight);
        QPainter p(&image);
        // Smoothing is on because this page is saved in colour as a JPEG and does not pass through
        // the one-bit threshold.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.fillRect(QRect(0, 0, kLetterWidth, 60), navy);
        p.setPen(Qt::NoPen);
        p.setBrush(teal);
        // The emblem depends on the painting order: a teal disc 260 wide, a white disc of 140 on
        // the same centre that leaves a ring 60 wide, then a navy bar across the middle.
        p.drawEllipse(QRect(kMargin, 170, 260, 260));
        p.setBrush(Qt::white);
        p.drawEllipse(QRect(kMargin + 60, 230, 140, 140));
        p.setBrush(navy);
        p.drawRect(QRect(kMargin + 110, 170, 40, 260));
        p.setPen(navy);
        p.setFont(font("DejaVu Sans", 92, true));
        p.drawText(QRect(kMargin + 320, 180, 1700, 130),
            Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Northbridge Mutual"));
        p.setPen(teal);
        p.setFont(font("DejaVu Sans", 46));
        p.drawText(QRect(kMargin + 320, 310, 1700, 80),
            Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Assurance since 1921"));
        p.setPen(grey);
        p.setFont(font("DejaVu Sans", 34));
        p.drawText(QRect(1500, 440, kLetterWidth - 1500 - kMargin, 200),
            Qt::AlignRight | Qt::AlignTop,
            QStringLiteral("410 Harbour Street\nPortsmouth, NH 03801\nTel. (603) 555-0142"));
        p.setPen(QPen(teal, 8));
        p.drawLine(kMargin, 660, kLetterWidth - kMargin, 660);

        const int textWidth = kLetterWidth - 2 * kMargin;
        p.setPen(Qt::black);
        p.setFont(font("Liberation Serif", 50));
        p.drawText(
            QRect(kMargin, 740, textWidth, 70), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("March 14, 2026"));
        // Drawn once and kept, because the address and the salutation must name the same person.
        const QString surname = QString::fromLatin1(rng.pick(kSurnames));
        p.drawText(QRect(kMargin, 860, textWidth, 260),
            Qt::AlignLeft | Qt::AlignTop,
            QStringLiteral("Ms. Joan %1\n27 Linden Avenue\nConcord, NH 03301").arg(surname));
        int y = 1180;
        p.setFont(font("Liberation Serif", 50, true));
        p.drawText(QRect(kMargin, y, textWidth, 70),
            Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Re: Policy %1-%2, renewal of coverage").arg(info.docId).arg(rng.between(100, 999)));
        y += 110;
        p.setFont(font("Liberation Serif", 50));
        p.drawText(QRect(kMargin, y, textWidth, 70),
            Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Dear Ms. %1,").arg(surname));
        y += 110;
        for (int i = 0; i < 3; ++i)
            y += drawParagraph(p, QRect(kMargin, y, textWidth, 2900 - y), paragraph(rng, rng.between(3, 4))) + 50;
        p.drawText(
            QRect(kMargin, y, textWidth, 70), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Yours sincerely,"));
        y += 90;
        // The signature is placed relative to y, so it moves with the length of the letter. Each
        // curve starts where the one before ended.
        QPainterPath signature(QPointF(kMargin + 20, y + 120));
        signature.cubicTo(kMargin + 120, y - 20, kMargin + 180, y + 200, kMargin + 260, y + 90);
        signature.cubicTo(kMargin + 330, y + 10, kMargin + 380, y + 160, kMargin + 470, y + 70);
        signature.cubicTo(kMargin + 540, y + 20, kMargin + 600, y + 140, kMargin + 720, y + 100);
        p.setPen(QPen(navy, 7, Qt::SolidLine, Qt::RoundCap));
        // The brush is still navy from the emblem; without this the loops of the signature would
        // be filled in.
        p.setBrush(Qt::NoBrush);
        p.drawPath(signature);
        p.setPen(Qt::black);
        p.drawText(QRect(kMargin, y + 200, textWidth, 140),
            Qt::AlignLeft | Qt::AlignTop,
            QStringLiteral("Margaret %1\nSenior Underwriter").arg(QString::fromLatin1(rng.pick(kSurnames))));

        p.setPen(QColor(200, 200, 215));
        p.setFont(font("DejaVu Sans", 380, true));
        p.drawText(QRect(kMargin, 2700, textWidth, 420), Qt::AlignRight | Qt::AlignVCenter, QString::number(info.page));
        // The band is painted before the footer line, which is white and readable only on top of
        // it.
        p.fillRect(QRect(0, kLetterHeight - 140, kLetterWidth, 140), navy);
        p.setPen(Qt::white);
        p.setFont(font("DejaVu Sans", 34));
        p.drawText(QRect(kMargin, kLetterHeight - 140, textWidth, 140),
            Qt::AlignCenter,
            QStringLiteral("www.northbridge-mutual.example  |  Page %1 of %2").arg(info.page).arg(info.pageCount));
        return image;
    }

    // A filled-in claim form in shades of grey.
    QImage formPage(const PageInfo &info)
    {
        Rng rng(info.seed());
        QImage &image = blankPage(kLetterWidth, kLetterHeight);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        letterHeader(p, info, kLetterWidth);
        const int textWidth = kLetterWidth - 2 * kMargin;
        p.setPen(Qt::black);
        p.setFont(font("DejaVu Sans", 84, true));
        p.drawText(
            QRect(kMargin, 340, textWidth, 120), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Claim Form C-12"));
        p.setFont(font("DejaVu Serif", 42));
        // The intro has a variable height, so the first field starts 50 pixels below wherever it
        // ended.
        int y = 480 + drawParagraph(p, QRect(kMargin, 480, textWidth, 300), paragraph(rng, 2)) + 50;

        const char *const labels[] = {"Claimant name",
            "Policy number",
            "Date of loss",
            "Place of loss",
            "Estimated amount",
            "Adjuster",
            "Telephone",
            "Branch office"};
        // Each field is a box 150 pixels high, and the step of 175 leaves a gap of 25. Eight
        // fields take 1400 pixels.
        for (const char *label : labels) {
            p.fillRect(QRect(kMargin, y, textWidth, 150), QColor(228, 228, 228));
            p.setPen(QPen(QColor(90, 90, 90), 3));
            p.drawRect(QRect(kMargin, y, textWidth, 150));
            p.setPen(QColor(60, 60, 60));
            p.setFont(font("DejaVu Sans", 34, true));
            p.drawText(QRect(kMargin + 24, y + 10, textWidth, 50),
                Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromLatin1(label));
            p.setPen(QColor(20, 20, 70));
            p.setFont(font("DejaVu Serif", 58, false, true));
            // The date field is recognised by its label text, so renaming the label means changing
            // this too. The other fields are filled with a surname and a description, whatever
            // they ask for.
            const QString answer = QString::fromLatin1(label) == QLatin1String("Date of loss")
                ? dateText(rng)
                : QStringLiteral("%1 %2").arg(
                    QString::fromLatin1(rng.pick(kSurnames)), QString::fromLatin1(rng.pick(kDescriptions)));
            p.drawText(QRect(kMargin + 60, y + 62, textWidth - 80, 80), Qt::AlignLeft | Qt::AlignVCenter, answer);
            y += 175;
        }
        y += 20;
        p.setPen(Qt::black);
        p.setFont(font("DejaVu Sans", 40));
        const char *const boxes[] = {"Fire", "Water", "Theft", "Storm", "Other"};
        for (int i = 0; i < 5; ++i) {
            // With a step of 390 the fifth box starts at 1860 and its caption ends at 2240, just
            // inside the right margin at 2250.
            const int x = kMargin + i * 390;
            p.setPen(QPen(Qt::black, 4));
            p.drawRect(QRect(x, y, 56, 56));
            // Each box is ticked on its own with a chance of one in three, so a form may have none
            // or several ticked.
            if (rng.below(3) == 0) {
                p.drawLine(x + 8, y + 8, x + 48, y + 48);
                p.drawLine(x + 48, y + 8, x + 8, y + 48);
            }
            p.drawText(QRect(x + 80, y, 300, 56), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(boxes[i]));
        }
        y += 110;
        p.setFont(font("DejaVu Serif", 42));
        drawParagraph(p, QRect(kMargin, y, textWidth, 2650 - y), paragraph(rng, 3));
        bigPageNumber(p, QRect(kMargin, 2680, textWidth, 470), info.page, info.pageCount, QColor(70, 70, 70));
        return image;
    }

    // ---- encoding ----

    enum class TiffEncoding { G4, PackBits, GrayLzw };

    // The weights add up to 256, so the shift by 8 is the division: white stays 255, and pure red
    // gives 255 * 77 / 256 = 76.
    inline uchar luminance(QRgb c)
    {
        return uchar((qRed(c) * 77 + qGreen(c) * 150 + qBlue(c) * 29) >> 8);
    }

    // 8-bit luminance of a drawn page. Done by hand: Qt's own conversion goes through a colour
    // transform and takes several times as long as drawing the page.
    QImage grayscale(const QImage &image)
    {
        // The source must have 32 bits per pixel, as blankPage's images do, because its rows are
        // read as QRgb values.
        const int w = image.width(), h = image.height();
        QImage gray(w, h, QImage::Format_Grayscale8);
        // A new QImage does not take over the resolution; the PNG sample is saved from this image
        // and should keep 300 dpi.
        gray.setDotsPerMeterX(image.dotsPerMeterX());
        gray.setDotsPerMeterY(image.dotsPerMeterY());
        for (int y = 0; y < h; ++y) {
            const auto *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            uchar *dst = gray.scanLine(y);
            for (int x = 0; x < w; ++x)
                dst[x] = luminance(src[x]);
        }
        return gray;
    }

    // One bit per pixel, most significant first, 1 = black (as photometric min-is-white stores it).
    QByteArray bilevelRows(const QImage &image, int *rowBytes)
    {
        const int w = image.width(), h = image.height();
        // Rounded up to whole bytes: 2550 pixels need 319 bytes, with two unused bits at the end
        // of each row.
        const int bytes = (w + 7) / 8;
        *rowBytes = bytes;
        // Starts out all white, so the loop only has to set the black pixels.
        QByteArray bits(qsizetype(bytes) * h, '\0');
        for (int y = 0; y < h; ++y) {
            const auto *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            auto *dst = reinterpret_cast<uchar *>(bits.data()) + qsizetype(bytes) * y;
            for (int x = 0; x < w; ++x) {
                // Pixel 10 goes to byte 10 >> 3 = 1, with the bit 0x80 >> 2 = 0x20. Colours darker
                // than middle grey count as black.
                if (luminance(src[x]) < 128)
                    dst[x >> 3] |= uchar(0x80 >> (x & 7));
            }
        }
        return bits;
    }

    // Adds one page to an open TIFF: first the tags, then the rows from top to bottom, then the
    // directory that completes the page. The tags must come first, since libtiff fixes the layout
    // when the first row is written. On failure the file stays open for the caller to close.
    bool appendTiffPage(TIFF *tif, const QImage &image, TiffEncoding encoding, int page, int pageCount, QString *error)
    {
        const int w = image.width(), h = image.height();
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, pageCount > 1 ? uint32_t(FILETYPE_PAGE) : uint32_t(0));
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        // Matches the bit order that bilevelRows produces.
        TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB));
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kDpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kDpi));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "scrivio-docserver sample documents");
        // The tag counts pages from 0, while the parameter counts from 1: page 2 of 4 is stored as
        // 1 and 4.
        if (pageCount > 1)
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page - 1), uint16_t(pageCount));

        QByteArray rows;
        int rowBytes = 0;
        if (encoding == TiffEncoding::GrayLzw) {
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
            // Compression has to be set before the predictor, because libtiff knows that tag only
            // once the LZW codec is chosen. The Group 4 options below depend on their codec in the
            // same way.
            TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
            // Stores differences between neighbouring pixels, which compress better in even areas
            // than the grey values themselves.
            TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(64));
            const QImage gray = grayscale(image);
            rowBytes = w;
            rows.resize(qsizetype(w) * h);
            // Copied row by row because QImage pads its rows to a multiple of 4 bytes: a row of
            // 2550 pixels takes 2552 there, but the TIFF row must be 2550.
            for (int y = 0; y < h; ++y)
                std::memcpy(rows.data() + qsizetype(w) * y, gray.constScanLine(y), size_t(w));
        } else {
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
            // Must agree with bilevelRows, where a set bit is black; the other photometric value
            // would show the page inverted.
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
            if (encoding == TiffEncoding::G4) {
                TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
                TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, uint32_t(0));
                // The whole page is one strip, whereas the other two encodings cut it into strips
                // of 64 or 128 rows.
                TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
            } else {
                TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_PACKBITS));
                TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(128));
            }
            rows = bilevelRows(image, &rowBytes);
        }
        for (int y = 0; y < h; ++y) {
            if (TIFFWriteScanline(tif, rows.data() + qsizetype(rowBytes) * y, uint32_t(y), 0) < 0) {
                *error = QStringLiteral("libtiff could not write a row");
                return false;
            }
        }
        // Writing the directory also begins a fresh one, which is why all tags are set again for
        // each page.
        if (!TIFFWriteDirectory(tif)) {
            *error = QStringLiteral("libtiff could not write a page");
            return false;
        }
        return true;
    }

    // A multi-page file has all its drawings in memory at once, about 33 MB per page, because
    // tiffFile takes the complete list.
    struct TiffPage {
        QImage image;
        TiffEncoding encoding;
    };

    QByteArray tiffFile(const std::vector<TiffPage> &pages, QString *error)
    {
        TiffMemoryStream stream;
        TIFF *tif = stream.open("w");
        if (!tif) {
            *error = QStringLiteral("libtiff could not start a file");
            return {};
        }
        // Stops at the first page that fails; appendTiffPage has then filled in the error.
        bool ok = true;
        for (size_t i = 0; ok && i < pages.size(); ++i)
            ok = appendTiffPage(tif, pages[i].image, pages[i].encoding, int(i) + 1, int(pages.size()), error);
        // Has to come before stream.data(), since closing writes out what libtiff still holds. It
        // also runs after a failure, so the handle is released either way.
        TIFFClose(tif);
        // An empty result means failure, and the worker in make() tests for just that.
        return ok ? stream.data() : QByteArray();
    }

    QByteArray qtImageFile(const QImage &image, const char *format, int quality, QString *error)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        // A negative quality leaves the writer's default in place, as the PNG job does with -1.
        if (quality >= 0)
            writer.setQuality(quality);
        if (!writer.write(image)) {
            *error = writer.errorString();
            return {};
        }
        return bytes;
    }

    struct Job {
        QString path; // relative to the samples folder
        // Returns the finished file, or an empty array with the reason in the argument. It runs on
        // whichever worker takes the job, so it should capture by value and share nothing that
        // changes.
        std::function<QByteArray(QString *)> produce;
    };

    // Document names and page counts are written out in this text, except for the length of the
    // long document. Any change to the samples in make() has to be repeated here.
    QString readme(int longPages)
    {
        return QStringLiteral(
            "Sample documents for scrivio-docserver (written by scrivio-docserver --make-samples).\n"
            "Pages are US letter at 300 dpi (2550 x 3300 pixels) unless noted.\n"
            "\n"
            "4711/     5 pages, 1-bit CCITT G4 TIFF\n"
            "4712/     4 pages: 1.tif G4 memo, 2.jpg colour letterhead (JPEG), 3.png grayscale form (PNG),\n"
            "          4.tif G4 landscape ledger (3300 x 2550)\n"
            "4713/     %1 pages, 1-bit CCITT G4 TIFF\n"
            "4714.tif  multi-page TIFF of 4 pages: G4 memo, 8-bit grayscale LZW form, 1-bit PackBits\n"
            "          landscape ledger, G4 memo\n")
            .arg(longPages);
    }

} // namespace

bool SampleMaker::make(const QString &folder, QString *error)
{
    return make(folder, Options {}, error);
}

// Runs in three stages: build the job list, create the folders, then work through the jobs and add
// the README. After a failure it returns false with the first reason, and files already saved stay
// in the folder.
bool SampleMaker::make(const QString &folder, const Options &options, QString *error)
{
    // Drawing text needs the fonts that a GUI application sets up. The cast gives null for a plain
    // QCoreApplication and also when there is no application at all.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        *error = QStringLiteral("drawing the samples needs a QGuiApplication");
        return false;
    }
    // Keeps the length between 1 and 32767: 0 becomes 1, and 40000 becomes 32767.
    const int longPages = std::max(1, std::min(options.longDocumentPages, 0x7FFF));
    QList<Job> jobs;
    // The multi-page TIFF is the longest job, so it starts first.
    jobs << Job {QStringLiteral("%1.tif").arg(kMultiPageTiffDocument), [](QString *why) {
                     const qint32 doc = kMultiPageTiffDocument;
                     // The braces give document, page and page count; the last must equal the
                     // number of pages in this list, as it is printed on each of them.
                     return tiffFile({{memoPage({doc, 1, 4}), TiffEncoding::G4},
                                         {formPage({doc, 2, 4}), TiffEncoding::GrayLzw},
                                         {landscapePage({doc, 3, 4}), TiffEncoding::PackBits},
                                         {memoPage({doc, 4, 4}), TiffEncoding::G4}},
                         why);
                 }};
    const auto g4Memo = [](qint32 doc, int page, int count) {
        // Captures copies, because the job runs long after this call has returned and its
        // parameters are gone.
        return [doc, page, count](QString *why) {
            return tiffFile({{memoPage({doc, page, count}), TiffEncoding::G4}}, why);
        };
    };
    for (int page = 1; page <= 5; ++page)
        jobs << Job {QStringLiteral("%1/%2.tif").arg(kFivePageDocument).arg(page), g4Memo(kFivePageDocument, page, 5)};
    // Being constexpr, it can be used in the lambdas below without a capture.
    constexpr qint32 mixed = kMixedDocument;
    jobs << Job {QStringLiteral("%1/1.tif").arg(mixed), g4Memo(mixed, 1, 4)};
    jobs << Job {QStringLiteral("%1/2.jpg").arg(mixed), [](QString *why) {
                     return qtImageFile(letterheadPage({mixed, 2, 4}), "jpeg", 85, why);
                 }};
    jobs << Job {QStringLiteral("%1/3.png").arg(mixed), [](QString *why) {
                     return qtImageFile(grayscale(formPage({mixed, 3, 4})), "png", -1, why);
                 }};
    jobs << Job {QStringLiteral("%1/4.tif").arg(mixed), [](QString *why) {
                     return tiffFile({{landscapePage({mixed, 4, 4}), TiffEncoding::G4}}, why);
                 }};
    for (int page = 1; page <= longPages; ++page)
        jobs << Job {QStringLiteral("%1/%2.tif").arg(kLongDocument).arg(page), g4Memo(kLongDocument, page, longPages)};

    QDir root(folder);
    // Done before the threads start, because QSaveFile does not create folders. mkpath also
    // creates the root itself, which the multi-page TIFF needs.
    for (qint32 doc : {kFivePageDocument, kMixedDocument, kLongDocument}) {
        if (!root.mkpath(QString::number(doc))) {
            *error = QStringLiteral("cannot create %1").arg(root.filePath(QString::number(doc)));
            return false;
        }
    }

    std::mutex failureMutex;
    QString failure;
    std::atomic<qsizetype> nextJob {0};
    const auto work = [&] {
        while (true) {
            // The atomic step hands each index to one worker only. Every worker finally gets an
            // index past the end and stops there.
            const qsizetype index = nextJob.fetch_add(1);
            if (index >= jobs.size())
                return;
            {
                std::lock_guard lock(failureMutex);
                // After a failure no new job is started, but those already running finish and save
                // their files.
                if (!failure.isEmpty())
                    return;
            }
            const Job &job = jobs[index];
            QString why;
            const QByteArray bytes = job.produce(&why);
            // QSaveFile writes to a temporary file and puts it in place on commit. If a step
            // before that fails, the file is discarded and no half-written sample appears under
            // the real name.
            QSaveFile file(root.filePath(job.path));
            const bool written = !bytes.isEmpty() && file.open(QIODevice::WriteOnly)
                && file.write(bytes) == bytes.size() && file.commit();
            if (!written) {
                std::lock_guard lock(failureMutex);
                // Keeps only the first failure. The reason comes from drawing or encoding if that
                // gave one, otherwise from the file.
                if (failure.isEmpty())
                    failure = QStringLiteral("%1: %2").arg(job.path, why.isEmpty() ? file.errorString() : why);
            }
        }
    };
    int threads = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 here; 16 cores
    // are limited to 8 threads.
    threads = std::clamp(threads, 1, 8);
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does its share through work() below; with one thread
    // the pool stays empty.
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    // The workers use local variables by reference, so all must have ended before this function
    // returns. After the joins, failure can be read without the lock.
    for (std::thread &t : pool)
        t.join();
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    QSaveFile file(root.filePath(QStringLiteral("README.txt")));
    const QByteArray text = readme(longPages).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("README.txt: %1").arg(file.errorString());
        return false;
    }
    return true;
}

} // namespace scrivio
