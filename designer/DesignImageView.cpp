/*
 * Turns each errorOccurred report into a modal warning, naming the property by cutting it out of
 * the source string.
 */
#include "DesignImageView.h"

#include <QMessageBox>

namespace scrivio
{

namespace
{

    // "ScrivioInet.ImageView.Page(Property Let)" -> "Page".
    QString propertyOf(const QString &source)
    {
        // A source without a dot passes through whole.
        QString name = source.section(QLatin1Char('.'), -1);
        const qsizetype paren = name.indexOf(QLatin1Char('('));
        return paren < 0 ? name : name.left(paren);
    }

} // namespace

DesignImageView::DesignImageView(QWidget *parent)
    : ImageView(parent)
{
    connect(this, &ImageView::errorOccurred, this, [this](qint32 number, const QString &source, const QString &text) {
        QMessageBox box(QMessageBox::Warning,
            QStringLiteral("ImageView"),
            QStringLiteral("The value of %1 was not accepted:\n%2 %3").arg(propertyOf(source)).arg(number).arg(text),
            QMessageBox::Ok,
            this);
        // The default, AutoText, could render a description that looks like HTML as markup and
        // swallow the line break.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

} // namespace scrivio
