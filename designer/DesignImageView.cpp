#include "DesignImageView.h"

#include "Prompter.h"

#include <QMetaProperty>

#include <exception>

namespace scrivio
{

DesignImageView::DesignImageView(QWidget *parent)
    : ImageView(parent)
{
}

int DesignImageView::qt_metacall(QMetaObject::Call call, int id, void **argv)
{
    if (call != QMetaObject::WriteProperty)
        return ImageView::qt_metacall(call, id, argv);
    // Here id is still the absolute property index.
    const QString name = QString::fromLatin1(metaObject()->property(id).name());
    QString problem;
    try {
        return ImageView::qt_metacall(call, id, argv);
    } catch (const std::exception &e) {
        // PlatformError's what() is its number and description.
        problem = QString::fromLocal8Bit(e.what());
    } catch (...) {
        problem = QStringLiteral("unknown failure");
    }
    if (Prompter *p = prompter())
        p->ask(QStringLiteral("The value of %1 was not accepted:\n%2").arg(name, problem),
            Prompter::Buttons::OK,
            Prompter::Icon::Exclamation,
            QStringLiteral("ImageView"));
    return -1;
}

} // namespace scrivio
