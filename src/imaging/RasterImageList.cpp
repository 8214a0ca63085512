/*
 * Keeps page thumbnails in a private list model and draws them as equal cells in a wrapping icon
 * view. A bitmap passes through fitted() on its way in, so the model holds the reduced picture,
 * and the delegate scales that again to the item size in force when it paints. cellSize() is the
 * one source for the grid, the delegate's size hint and the visible-range arithmetic, which agree
 * only while all three use it. Public calls that take a position check it first, because the
 * model's own editing methods do not. User input leaves as signals: a pick, a scroll, a resize or
 * a mouse press.
 */
#include "RasterImageList.h"

#include "PlatformError.h"
#include "ViewGeometry.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace scrivio
{

namespace
{
    // Space around the bitmap of a cell, in view pixels.
    constexpr int kMargin = 4;
    // Role under which the model hands out an item's number; the delegate does not draw it.
    constexpr int kValueRole = Qt::UserRole + 1;
    // The most pixel bytes one item keeps: a grey 150 × 194 thumbnail takes 29 KB, so 500 of
    // them stay near 15 MB; larger item sizes are drawn from a bitmap of at most this many bytes.
    constexpr qint64 kMaxBitmapBytes = 128 * 1024;
} // namespace

// Holds the items in display order, so a row number is the list position. Changes in the number of
// rows are bracketed by Qt's begin and end calls, which lets the view and the selection model move
// their indexes along with the rows. Positions given to the editing methods and to at() must
// already be valid.
class RasterImageList::Model : public QAbstractListModel
{
public:
    struct Item {
        QImage bitmap;
        QString text;
        qint32 value = 0;
    };

    using QAbstractListModel::QAbstractListModel;

    // A flat list has no children, so a valid parent must report 0 rows.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(mItems.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // A stale or foreign index yields an empty QVariant instead of reading past the vector.
        if (!index.isValid() || index.row() >= int(mItems.size()))
            return {};
        const Item &item = mItems[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return item.text;
        case Qt::DecorationRole:
            return item.bitmap;
        case kValueRole:
            return item.value;
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void insertItem(int position, Item item)
    {
        // The range names the first and last new row, here the same one. A position equal to
        // size() is valid and appends.
        beginInsertRows({}, position, position);
        mItems.insert(mItems.begin() + position, std::move(item));
        endInsertRows();
    }

    void removeItem(int position)
    {
        beginRemoveRows({}, position, position);
        mItems.erase(mItems.begin() + position);
        endRemoveRows();
    }

    // Overwrites the item in place and reports changed data. Removing and inserting the row
    // instead would take it out of the selection.
    void replaceItem(int position, Item item)
    {
        mItems[size_t(position)] = std::move(item);
        const QModelIndex at = index(position);
        Q_EMIT dataChanged(at, at);
    }

    void clearItems()
    {
        // A reset makes the selection model drop its selection and current index together with the
        // rows.
        beginResetModel();
        mItems.clear();
        endResetModel();
    }

    const Item &at(int position) const { return mItems[size_t(position)]; }
    int size() const { return int(mItems.size()); }

private:
    std::vector<Item> mItems;
};

// Paints a cell: the bitmap scaled to fit the current item area, whatever size it was added at,
// centred; the text under it, elided to the cell's width; the selection as a frame and a tint.
class RasterImageList::Delegate : public QStyledItemDelegate
{
public:
    // The list is also the delegate's QObject parent, so the pointer stays valid for as long as
    // the delegate is used.
    explicit Delegate(RasterImageList *list)
        : QStyledItemDelegate(list)
        , mList(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return mList->cellSize(); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect cell = option.rect;
        const QRect area(cell.left() + kMargin, cell.top() + kMargin, mList->itemWidth(), mList->itemHeight());
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        // The view paints many cells with one painter, so pen, clip and hints set here must be
        // undone before returning.
        painter->save();
        if (selected)
            painter->fillRect(cell, pal.color(QPalette::Highlight).lighter(160));
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        if (!image.isNull()) {
            // The picture fills the area in one direction, so a small one is enlarged. The floor
            // of one pixel matters for thin strips: 150 × 1 in an area 50 wide would get height 50
            // × 1 / 150 = 0.
            const QSize shown = image.size().scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            const QRect target(area.left() + (area.width() - shown.width()) / 2,
                area.top() + (area.height() - shown.height()) / 2,
                shown.width(),
                shown.height());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, image);
            painter->setPen(pal.color(QPalette::Mid));
            // An outline one pixel wide reaches one pixel beyond the rectangle's size, so
            // shrinking by one puts it on the bitmap's outermost pixels.
            painter->drawRect(target.adjusted(0, 0, -1, -1));
        }
        // QRect's bottom() is the last row inside the area, so the text starts one below it and
        // gets the text height plus the lower margin.
        const QRect textRect(cell.left(), area.bottom() + 1, cell.width(), cell.bottom() - area.bottom());
        painter->setPen(pal.color(QPalette::Text));
        painter->setClipRect(cell);
        const QString text = painter->fontMetrics().elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max(0, cell.width() - 2));
        painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter, text);
        if (selected) {
            // The pen is two pixels wide and straddles its line; the inset of one keeps the whole
            // frame inside the cell.
            painter->setPen(QPen(pal.color(QPalette::Highlight), 2));
            painter->drawRect(cell.adjusted(1, 1, -1, -1));
        }
        painter->restore();
    }

private:
    RasterImageList *mList;
};

// Counts whole cells only: a viewport of 500 with cells of 158 gives 3, and one of 100 still gives
// 1. A cell width below 1 is answered before the division.
int RasterImageList::columnsFor(int viewportWidth, int cellWidth)
{
    if (cellWidth < 1)
        return 1;
    return std::max(1, viewportWidth / cellWidth);
}

RasterImageList::VisibleRange RasterImageList::visibleRange(QSize viewport, QSize cell, int scrollY, int count)
{
    VisibleRange range;
    // Set before the early return, so an empty list still reports its columns, with 0 rows.
    range.columns = columnsFor(viewport.width(), cell.width());
    if (count <= 0 || cell.height() < 1 || viewport.height() < 1)
        return range;
    // Rounds up so that a partly filled last row counts. At least one item exists here, which
    // keeps the upper clamp limit at 0 or more.
    const int totalRows = (count + range.columns - 1) / range.columns;
    const int firstRow = std::clamp(std::max(0, scrollY) / cell.height(), 0, totalRows - 1);
    // The last row with a pixel inside the viewport: the one holding content line scrollY + height - 1.
    const int lastRow
        = std::clamp((std::max(0, scrollY) + viewport.height() - 1) / cell.height(), firstRow, totalRows - 1);
    range.first = firstRow * range.columns;
    range.rows = lastRow - firstRow + 1;
    return range;
}

RasterImageList::RasterImageList(QWidget *parent)
    : QListView(parent)
    , mModel(new Model(this))
    , mDelegate(new Delegate(this))
{
    setObjectName(QStringLiteral("imlThumbs"));
    setAccessibleName(QStringLiteral("Pages"));
    setModel(mModel);
    setItemDelegate(mDelegate);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // Lets the view measure one item for all, which holds because the delegate returns the same
    // cell size for each.
    setUniformItemSizes(true);
    // visibleRange() assumes that cells touch, with no gap between rows or columns.
    setSpacing(0);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // currentRange() reads the scroll bar's value as pixels; scrolling per item would give it
    // another unit.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is permanently shown keeps the viewport width, and so the column count, from
    // changing when the rows outgrow the height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setDragEnabled(false);
    updateGrid();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Q_EMIT scrolled(); });
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT itemPicked(index.row());
    });
}

// Model and delegate are QObject children of the list and are deleted with it.
RasterImageList::~RasterImageList() = default;

int RasterImageList::count() const
{
    return mModel->size();
}

void RasterImageList::clear()
{
    mModel->clearItems();
}

// Changes the grid but not the stored bitmaps: after enlarging the items, old thumbnails are drawn
// magnified until they are replaced.
void RasterImageList::setItemWidth(int width)
{
    mItemSize.setWidth(std::max(1, width));
    updateGrid();
}

void RasterImageList::setItemHeight(int height)
{
    mItemSize.setHeight(std::max(1, height));
    updateGrid();
}

// The default 150 × 150 item with a font 16 pixels high gives 158 wide and 150 + 8 + 18 = 176
// high.
QSize RasterImageList::cellSize() const
{
    const int textHeight = fontMetrics().height() + 2;
    return {mItemSize.width() + 2 * kMargin, mItemSize.height() + 2 * kMargin + textHeight};
}

void RasterImageList::updateGrid()
{
    setGridSize(cellSize());
    // Lays out at once, so positions and scroll range already match the new cells when the caller
    // goes on.
    doItemsLayout();
}

// Finds the size the page has on paper, limits it to the box and then to the byte budget, and
// resamples once to the result. A null image is returned as it came.
QImage RasterImageList::fitted(const QImage &image, QSize box, PageScaler &scaler)
{
    if (image.isNull())
        return image;
    // The page's shape on paper: pixels that are not square are stretched on the short axis.
    const QSize physical
        = ViewGeometry::physicalSize(QSizeF(image.size()), image.dotsPerMeterX(), image.dotsPerMeterY()).toSize();
    if (physical.width() <= box.width() && physical.height() <= box.height()) {
        if (physical == image.size())
            return image;
        // The page fits, but its pixels are not square, so it is resampled to its paper shape.
        return image.scaled(physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A 1700 × 2200 page in a 150 × 150 box becomes 115 × 150.
    QSize size = physical.scaled(box, Qt::KeepAspectRatio);
    // The reduction gives 8-bit grey for 1-bit and grey pages, 32 bits a pixel otherwise; a
    // thumbnail beyond the item's byte budget is made smaller still.
    const QImage::Format format = image.format();
    const bool grey
        = format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Grayscale8;
    const double bytesPerPixel = grey ? 1.0 : 4.0;
    const double bytes = double(size.width()) * double(size.height()) * bytesPerPixel;
    if (bytes > double(kMaxBitmapBytes)) {
        // The square root spreads the cut over both sides. A square colour page at 600 × 600 needs
        // 1,440,000 bytes against 131,072, so it shrinks by about 0.3017 to 181 × 181, or 131,044
        // bytes; truncating keeps the result within the budget.
        const double shrink = std::sqrt(double(kMaxBitmapBytes) / bytes);
        size = QSize(int(size.width() * shrink), int(size.height() * shrink));
    }
    // A page of 10000 × 10 in a box 150 wide would otherwise end with height 0.
    size = size.expandedTo(QSize(1, 1));
    switch (image.format()) {
    case QImage::Format_MonoLSB: {
        // The scaler is given 1-bit pages with the most significant bit first, so the other bit
        // order is converted beforehand.
        const QImage msbFirst = image.convertToFormat(QImage::Format_Mono);
        QImage out;
        scaler.scale(msbFirst, msbFirst.rect(), size, true, QImage::Format_Grayscale8, out);
        return out;
    }
    case QImage::Format_Mono:
    case QImage::Format_Grayscale8: {
        QImage out;
        scaler.scale(image, image.rect(), size, true, QImage::Format_Grayscale8, out);
        return out;
    }
    default:
        // The target already has the right shape. Keeping the image's own ratio here would undo
        // the correction for pixels that are not square.
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
}

void RasterImageList::append(const QImage &bitmap, const QString &text, qint32 value)
{
    mModel->insertItem(count(), {fitted(bitmap, mItemSize), text, value});
}

void RasterImageList::insert(const QImage &bitmap, const QString &text, qint32 value, int position)
{
    // position equal to count() is accepted and appends. The check comes before the costly
    // reduction, and the reduction before the model changes, so a failure in either leaves the
    // list as it was.
    if (position < 0 || position > count())
        throw PlatformError::standard(err::kSubscript);
    mModel->insertItem(position, {fitted(bitmap, mItemSize), text, value});
}

void RasterImageList::replace(const QImage &bitmap, const QString &text, qint32 value, int position)
{
    checkPosition(position);
    mModel->replaceItem(position, {fitted(bitmap, mItemSize), text, value});
}

void RasterImageList::remove(int position)
{
    checkPosition(position);
    mModel->removeItem(position);
}

// Stricter than the check in insert(): count() itself is refused, and on an empty list every
// position throws.
void RasterImageList::checkPosition(int position) const
{
    if (position < 0 || position >= count())
        throw PlatformError::standard(err::kSubscript);
}

// Returns the stored thumbnail, which may be smaller than the image that was added.
QImage RasterImageList::itemBitmap(int position) const
{
    checkPosition(position);
    return mModel->at(position).bitmap;
}

QString RasterImageList::itemText(int position) const
{
    checkPosition(position);
    return mModel->at(position).text;
}

qint32 RasterImageList::itemValue(int position) const
{
    checkPosition(position);
    return mModel->at(position).value;
}

bool RasterImageList::isItemSelected(int position) const
{
    checkPosition(position);
    return selectionModel()->isSelected(mModel->index(position));
}

void RasterImageList::setItemSelected(int position, bool selected)
{
    checkPosition(position);
    // Adds or removes this one item and leaves the others and the current index alone.
    selectionModel()->select(
        mModel->index(position), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void RasterImageList::setAllSelected(bool selected)
{
    if (!selected) {
        // clearSelection() keeps the current index, so keyboard navigation goes on from the same
        // item.
        selectionModel()->clearSelection();
        return;
    }
    // Without items there is no first or last index to build a range from.
    if (count() == 0)
        return;
    selectionModel()->select(QItemSelection(mModel->index(0), mModel->index(count() - 1)), QItemSelectionModel::Select);
}

int RasterImageList::selectedCount() const
{
    // The model has one column, so selected indexes and selected items are equal in number.
    return int(selectionModel()->selectedIndexes().size());
}

// Computed afresh from the live viewport, cell size and scroll value, so there is no cached range
// to go stale.
RasterImageList::VisibleRange RasterImageList::currentRange() const
{
    return visibleRange(viewport()->size(), cellSize(), verticalScrollBar()->value(), count());
}

int RasterImageList::firstVisibleIndex() const
{
    return currentRange().first;
}

int RasterImageList::visibleColumns() const
{
    return currentRange().columns;
}

int RasterImageList::visibleRows() const
{
    return currentRange().rows;
}

void RasterImageList::bringIntoView(int position)
{
    if (position < 0 || position >= count())
        return;
    // EnsureVisible moves the content no further than needed; an item already in full view causes
    // no scrolling.
    scrollTo(mModel->index(position), QAbstractItemView::EnsureVisible);
}

// Qt multiplies the single step by the wheel's line count, hence the division at the end. With 3
// lines, cells 176 high and a viewport of 800, three rows are 528, the half-viewport limit cuts
// that to 400, and the step is 133.
int RasterImageList::wheelStep() const
{
    // One notch moves the wheel's lines of rows, but never more than half the viewport.
    const int lines = std::max(1, QApplication::wheelScrollLines());
    const int rowsPerNotch = lines * cellSize().height();
    const int perNotch = std::min(rowsPerNotch, std::max(1, viewport()->height() / 2));
    return std::max(1, perNotch / lines);
}

void RasterImageList::updateGeometries()
{
    QListView::updateGeometries();
    // Set after the base class has arranged the bars, and again on later geometry updates, because
    // the limit depends on the viewport's height.
    verticalScrollBar()->setSingleStep(wheelStep());
}

void RasterImageList::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool picks = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Ctrl+Space keeps its meaning of toggling the current item in the selection.
    if (!picks || (event->modifiers() & Qt::ControlModifier) || !currentIndex().isValid()) {
        QListView::keyPressEvent(event);
        return;
    }
    // As a click: the current item becomes the selection, then it is picked.
    selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
    event->accept();
    // Sent after the selection has changed, so a listener that reads the selection finds the
    // picked item in it.
    Q_EMIT itemPicked(currentIndex().row());
}

void RasterImageList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // The base class has handled the new size by now, so a listener may ask for the visible range
    // directly.
    Q_EMIT resized();
}

void RasterImageList::mousePressEvent(QMouseEvent *event)
{
    // Sent before the base class acts, so listeners still see the selection as it was before the
    // press. A right press ends here and leaves that selection intact.
    Q_EMIT mouseDown(event->button(), event->modifiers(), event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

} // namespace scrivio
