#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include <cstdlib>

namespace scrivio::test
{

inline QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xe6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    p.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    return p;
}

// The application palette for one test, put back afterwards.
class PaletteScope
{
public:
    explicit PaletteScope(const QPalette &palette)
        : mOld(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~PaletteScope() { QApplication::setPalette(mOld); }

private:
    QPalette mOld;
};

// The share of an icon's silhouette (drawn pixels next to a clear one) that stands out from the
// toolbar's background: whether the icon's shape can be told from the toolbar at all.
inline double contrastShare(const QPixmap &icon, QColor background)
{
    const QImage img = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    const auto clear = [&](int x, int y) {
        return x < 0 || y < 0 || x >= img.width() || y >= img.height() || qAlpha(img.pixel(x, y)) < 128;
    };
    int edge = 0;
    int standOut = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 128 || !(clear(x - 1, y) || clear(x + 1, y) || clear(x, y - 1) || clear(x, y + 1)))
                continue;
            ++edge;
            if (std::abs(c.lightness() - background.lightness()) >= 90)
                ++standOut;
        }
    }
    return edge ? double(standOut) / edge : 0.0;
}

} // namespace scrivio::test
