#pragma once

#include "ImageView.h"

namespace scrivio
{

// ImageView as a form editor holds it. Its meta-object is ImageView's own (no Q_OBJECT here), so
// forms, uic and the property editor see the class scrivio::ImageView. A put the control refuses
// (PublicKey with empty text: 380; Page beyond 16 bits: 6) throws PlatformError from the property
// write; here it becomes a message through the control's prompter and the property keeps its
// value, instead of an exception unwinding through the form editor.
class DesignImageView : public ImageView
{
public:
    explicit DesignImageView(QWidget *parent = nullptr);

    int qt_metacall(QMetaObject::Call call, int id, void **argv) override;
};

} // namespace scrivio
