#pragma once

#include "ImageView.h"

namespace scrivio
{

// ImageView as a form editor holds it. Its meta-object is ImageView's own (no Q_OBJECT here), so
// forms, uic and the property editor see the class scrivio::ImageView. A put the control refuses
// (PublicKey with empty text: 380; Page beyond 16 bits: 6) keeps its value and is reported by
// errorOccurred; here that report becomes a message box for the person editing the form.
class DesignImageView : public ImageView
{
public:
    explicit DesignImageView(QWidget *parent = nullptr);
};

} // namespace scrivio
