#pragma once

#include "PageScaler.h"

#include <QImage>
#include <QListView>
#include <QSize>
#include <QString>

class QAbstractListModel;

namespace scrivio
{

// The thumbnail list: one item per page with a bitmap, a text shown under it and a whole-number
// value, laid out in rows of equal cells that wrap at the viewport's width, with extended multiple
// selection. Positions are 0-based. A bitmap larger than the item size (or than an item's byte
// budget) is reduced when it is added (1-bit and grey pages by area averaging into 8-bit grey), so
// the list holds thumbnail pixels only; a bitmap that already fits is kept as given, so items added
// with one QImage share its pixels. Every bitmap is drawn fitted to the current item size.
class RasterImageList : public QListView
{
    Q_OBJECT
public:
    // The rows of equal cells seen through the viewport, as plain numbers. Cells are placed at
    // column × cell width and row × cell height from the top left of the content (view pixels);
    // scrollY is how far the content is scrolled up.
    struct VisibleRange {
        int first = 0; // first item of the topmost row that shows at least one pixel
        int columns = 1; // cells across the viewport (at least 1)
        int rows = 0; // rows from `first` that show at least one pixel
        bool operator==(const VisibleRange &) const = default;
    };
    static int columnsFor(int viewportWidth, int cellWidth);
    static VisibleRange visibleRange(QSize viewport, QSize cell, int scrollY, int count);

    explicit RasterImageList(QWidget *parent = nullptr);
    ~RasterImageList() override;

    int count() const;
    // Removes every item.
    void clear();

    // The bitmap area of every item, in view pixels; values below 1 are taken as 1.
    int itemWidth() const { return mItemSize.width(); }
    int itemHeight() const { return mItemSize.height(); }
    void setItemWidth(int width);
    void setItemHeight(int height);
    // The whole cell of an item: bitmap area, text line and margins.
    QSize cellSize() const;

    void append(const QImage &bitmap, const QString &text, qint32 value);
    // Inserts before the item at position (0 .. count); another position throws error 9.
    void insert(const QImage &bitmap, const QString &text, qint32 value, int position);
    // Puts another bitmap, text and value into the item at position, keeping its selection and
    // the scroll place; a position outside 0 .. count - 1 throws error 9.
    void replace(const QImage &bitmap, const QString &text, qint32 value, int position);
    // Throws error 9 for a position outside 0 .. count - 1.
    void remove(int position);

    // Item access; a position outside 0 .. count - 1 throws error 9.
    QImage itemBitmap(int position) const;
    QString itemText(int position) const;
    qint32 itemValue(int position) const;
    bool isItemSelected(int position) const;
    void setItemSelected(int position, bool selected);
    // Selects or deselects every item in one change of the selection.
    void setAllSelected(bool selected);
    int selectedCount() const;

    // Index of the first visible item and the two layout counts whose product is the number of
    // items that fit the visible area (columns × rows that show any part of a cell).
    int firstVisibleIndex() const;
    int visibleColumns() const;
    int visibleRows() const;
    // Scrolls so that the item at position is in view (nothing for a position outside the list).
    void bringIntoView(int position);

    QString tagText() const { return mTag; }
    void setTagText(const QString &text) { mTag = text; }

    // The thumbnail of a page image that fits into box keeping its shape, within an item's byte
    // budget; an image already inside the box comes back unchanged (sharing its pixels).
    QImage fitted(const QImage &image, QSize box) { return fitted(image, box, mScaler); }
    // The same with the caller's scaler; touches nothing else, so it may run on any thread.
    static QImage fitted(const QImage &image, QSize box, PageScaler &scaler);

Q_SIGNALS:
    // The user picked the item at index (a click, or Enter or Space on the current item).
    void itemPicked(int index);
    // The content moved under the viewport (scroll bar, wheel, keys, bringIntoView).
    void scrolled();
    // The visible area changed size, so other items may now be in view.
    void resized();
    // A mouse button went down over the list (view pixels in the viewport).
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;

private:
    class Model;
    class Delegate;

    void checkPosition(int position) const;
    void updateGrid();
    VisibleRange currentRange() const;
    // The scroll bar's single step in view pixels: a wheel notch moves that many times the
    // wheel's lines.
    int wheelStep() const;

    Model *mModel = nullptr;
    Delegate *mDelegate = nullptr;
    QSize mItemSize {150, 150};
    QString mTag;
    PageScaler mScaler;
};

} // namespace scrivio
