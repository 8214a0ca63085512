/*
 * Builds a small fixed-size modal form around one text field that holds a page number, and hands
 * that number back as a 16-bit value. The field's text is the only store: setPageNumber writes it,
 * the event filter limits what is typed into it, and PageNumber parses and normalises it once the
 * dialog has closed. Cancelling writes 0 into the same text, so the caller reads the outcome in
 * one way however the dialog ended.
 */
#include "dlgGotoPage.h"

#include "Conversions.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyle>

namespace scrivio
{

namespace
{

    // The dialog is designed in twips; 15 twips make one device-independent pixel.
    QRect twips(int left, int top, int width, int height)
    {
        // Integer division: the form's 3030 by 1335 twips become 202 by 89 pixels. The sizes used
        // below are multiples of 15, so nothing is rounded away.
        return {left / 15, top / 15, width / 15, height / 15};
    }

    constexpr qint16 kMaxPage = 32000;

} // namespace

dlgGotoPage::dlgGotoPage(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , Label1(new QLabel(QStringLiteral("Goto Page:"), this))
    , txtPageNumber(new QLineEdit(this))
    , cmdOK(new QPushButton(QStringLiteral("&OK"), this))
    , cmdCancel(new QPushButton(QStringLiteral("&Cancel"), this))
    , Shape1(new QFrame(this))
    , Image1(new QLabel(this))
{
    setObjectName(QStringLiteral("dlgGotoPage"));
    setWindowTitle(QString());
    setModal(true);
    setFixedSize(twips(0, 0, 3030, 1335).size());

    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setGeometry(twips(15, 15, 3015, 1320));
    // Shape1 is created after the field and the buttons, so it would lie above them and take their
    // mouse clicks; lowering puts it behind.
    Shape1->lower();

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twips(120, 120, 480, 480));
    // A fresh standard icon scales into the pixmap cache under a key of its own, which no later
    // dialog finds again; one fixed key keeps a single copy for all of them.
    const QSize iconSize = Image1->size();
    const QString iconKey
        = QStringLiteral("scrivio.dlgGotoPage.icon.%1x%2").arg(iconSize.width()).arg(iconSize.height());
    QPixmap icon;
    if (!QPixmapCache::find(iconKey, &icon)) {
        icon = style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(iconSize);
        QPixmapCache::insert(iconKey, icon);
    }
    Image1->setPixmap(icon);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips(600, 195, 1455, 375));

    txtPageNumber->setObjectName(QStringLiteral("txtPageNumber"));
    txtPageNumber->setAccessibleName(QStringLiteral("Goto Page"));
    txtPageNumber->setGeometry(twips(2160, 240, 615, 285));
    txtPageNumber->setMaxLength(5);
    txtPageNumber->installEventFilter(this);

    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twips(240, 720, 1215, 375));
    // Neither button is auto-default, so OK stays the default button even while Cancel has the
    // focus.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(twips(1560, 720, 1215, 375));
    cmdCancel->setAutoDefault(false);
    connect(cmdCancel, &QPushButton::clicked, this, &dlgGotoPage::reject);

    setTabOrder(txtPageNumber, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    txtPageNumber->setFocus(Qt::OtherFocusReason);
}

void dlgGotoPage::setPageNumber(qint16 page)
{
    txtPageNumber->setText(QString::number(page));
}

qint16 dlgGotoPage::PageNumber()
{
    const double number = conv::readNumber(txtPageNumber->text());
    // The text is first rewritten with the parsed number and then capped: "45000" reads as 45000,
    // exceeds 32000, and both the text and the result become 32000. The cap also keeps the value
    // below the qint16 limit of 32767 before the conversion.
    txtPageNumber->setText(QString::number(number, 'g', 15));
    if (number > kMaxPage)
        txtPageNumber->setText(QString::number(kMaxPage));
    return conv::toInt16(txtPageNumber->text());
}

void dlgGotoPage::reject()
{
    txtPageNumber->setText(QStringLiteral("0"));
    QDialog::reject();
}

bool dlgGotoPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtPageNumber) {
        if (event->type() == QEvent::KeyPress) {
            // Only digits and backspace reach the box; keys that type no character (arrows,
            // Enter, Esc, Tab, Delete) and control combinations pass as usual.
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            // Returning true swallows the key. An "a" is dropped, while Ctrl+A arrives as a
            // control character, fails isPrint and passes.
            if (key->key() != Qt::Key_Backspace && text.size() == 1 && text.at(0).isPrint()
                && !(text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')))
                return true;
        } else if (event->type() == QEvent::FocusIn) {
            // The number already there is selected on entry, so the first digit typed replaces it.
            txtPageNumber->selectAll();
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace scrivio
