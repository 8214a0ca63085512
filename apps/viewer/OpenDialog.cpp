/*
 * Builds a modal form around three input widgets and lets a caller fill them before the dialog
 * runs and read them back afterwards. The widgets hold the values themselves, so the setters and
 * getters go straight to them and there is no separate copy to keep in step. OK and Cancel only
 * set the dialog's result; acting on the values is left to the caller.
 */
#include "OpenDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <limits>

namespace scrivio
{

OpenDialog::OpenDialog(QWidget *parent)
    : QDialog(parent)
    , txtServer(new QLineEdit(this))
    , spnDocument(new QSpinBox(this))
    , spnPage(new QSpinBox(this))
{
    setObjectName(QStringLiteral("dlgOpen"));
    setWindowTitle(QStringLiteral("Open Document"));
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtServer->setPlaceholderText(QStringLiteral("http://host:port/engine"));
    txtServer->setMinimumWidth(320);
    spnDocument->setObjectName(QStringLiteral("spnDocument"));
    // The spin box clamps what setDocument() passes in, so 0 or a negative number becomes 1.
    spnDocument->setRange(1, std::numeric_limits<qint32>::max());
    spnPage->setObjectName(QStringLiteral("spnPage"));
    spnPage->setRange(1, std::numeric_limits<qint16>::max());

    auto *form = new QFormLayout(this);
    // The labels are the fields' buddies, which also gives the fields their accessible names.
    form->addRow(QStringLiteral("&Server address:"), txtServer);
    form->addRow(QStringLiteral("&Document number:"), spnDocument);
    form->addRow(QStringLiteral("&Page:"), spnPage);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // button() returns a null pointer for a button the box was not created with, so this relies on
    // the Ok flag above.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void OpenDialog::setServer(const QString &address)
{
    txtServer->setText(address);
}

QString OpenDialog::server() const
{
    return txtServer->text().trimmed();
}

void OpenDialog::setDocument(qint32 docID)
{
    spnDocument->setValue(docID);
}

qint32 OpenDialog::document() const
{
    return spnDocument->value();
}

void OpenDialog::setPage(qint16 page)
{
    spnPage->setValue(page);
}

qint16 OpenDialog::page() const
{
    // The cast cannot lose anything, because the range set in the constructor ends at the qint16
    // maximum.
    return qint16(spnPage->value());
}

} // namespace scrivio
