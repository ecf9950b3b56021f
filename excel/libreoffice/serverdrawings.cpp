// The drawing objects that go with a block copied to another book: the ones
// whose top-left anchor cell lies in a band of rows or columns, wherever the
// cells end. The engine's own copy takes only objects that lie wholly inside
// the copied cells, so these go over in a copy of their own.

#include "excel/libreoffice/serverparts.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/chart/XChartDocument.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeMovement.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/util/XMergeable.hpp>

#include <QRandomGenerator>
#include <QSet>

namespace PartkitLo {

// One drawing object of a source sheet: its anchor cell and the cells its
// bounds reach, from 0, and where it stands.
struct LoServer::SheetDrawing {
    uno::Reference<drawing::XShape> shape;
    OUString name;
    OUString chart; // the chart's name among the sheet's charts, or empty
    int row = 0, column = 0;
    int lastRow = 0, lastColumn = 0;
    awt::Point offset; // from the anchor cell's corner
    awt::Size size;
};

namespace {

// Note captions and the detective's marks live on the engine's own layer:
// they go with their cells.
constexpr sal_Int16 internalLayer = 2;

awt::Point cellCorner(const uno::Reference<sheet::XSpreadsheet> &sheet, int column, int row) {
    uno::Reference<beans::XPropertySet> cell(sheet->getCellByPosition(column, row),
                                             uno::UNO_QUERY_THROW);
    awt::Point p;
    cell->getPropertyValue(OUString("Position")) >>= p;
    return p;
}

// The last row (column) from 0 that begins at or before the coordinate.
int lineAt(const uno::Reference<sheet::XSpreadsheet> &sheet, bool rows, sal_Int32 at, int from,
           int limit) {
    int lo = from, hi = from, step = 1;
    const auto begins = [&](int line) {
        const awt::Point p = rows ? cellCorner(sheet, 0, line) : cellCorner(sheet, line, 0);
        return (rows ? p.Y : p.X) <= at;
    };
    // Outward from the anchor, then halving: a drawing spans few cells.
    while (hi < limit - 1 && begins(hi)) {
        lo = hi;
        hi = qMin(limit - 1, hi + step);
        step *= 2;
    }
    if (begins(hi))
        return hi;
    while (lo + 1 < hi) {
        const int mid = lo + (hi - lo) / 2;
        (begins(mid) ? lo : hi) = mid;
    }
    return lo;
}

uno::Reference<container::XIndexAccess>
pageOf(const uno::Reference<sheet::XSpreadsheetDocument> &doc, int tab) {
    uno::Reference<drawing::XDrawPagesSupplier> pages(doc, uno::UNO_QUERY_THROW);
    return uno::Reference<container::XIndexAccess>(pages->getDrawPages()->getByIndex(tab),
                                                   uno::UNO_QUERY_THROW);
}

// The chart names of a sheet's drawings, in their order; empty for the others.
QList<OUString> chartNames(const uno::Reference<sheet::XSpreadsheetDocument> &doc, int tab) {
    const uno::Reference<container::XIndexAccess> page = pageOf(doc, tab);
    QList<OUString> names;
    for (sal_Int32 i = 0; i < page->getCount(); ++i) {
        uno::Reference<beans::XPropertySet> props(page->getByIndex(i), uno::UNO_QUERY);
        sal_Int16 layer = internalLayer;
        if (props.is())
            props->getPropertyValue(OUString("LayerID")) >>= layer;
        if (layer == internalLayer)
            continue;
        OUString name;
        if (props->getPropertySetInfo()->hasPropertyByName(OUString("PersistName")))
            props->getPropertyValue(OUString("PersistName")) >>= name;
        names << name;
    }
    return names;
}

bool inside(const table::CellRangeAddress &r, const Area &a, int tab) {
    return r.Sheet == tab && r.StartRow >= a.row - 1 && r.EndRow <= a.lastRow() - 1 &&
           r.StartColumn >= a.column - 1 && r.EndColumn <= a.lastColumn() - 1;
}

uno::Reference<container::XNameAccess> chartsOf(const uno::Reference<sheet::XSpreadsheet> &sheet) {
    uno::Reference<table::XTableChartsSupplier> supplier(sheet, uno::UNO_QUERY_THROW);
    return uno::Reference<container::XNameAccess>(supplier->getCharts(), uno::UNO_QUERY_THROW);
}

} // namespace

const QList<LoServer::SheetDrawing> &LoServer::drawingsOf(Sheet &sheet, SheetId id) {
    Book &book = books[sheet.book];
    if (const auto known = book.drawings.value(id))
        return *known;
    auto list = std::make_shared<QList<SheetDrawing>>();
    const uno::Reference<container::XIndexAccess> page = pageOf(book.doc, indexOf(sheet));
    const sal_Int32 n = page->getCount();
    for (sal_Int32 i = 0; i < n; ++i) {
        SheetDrawing d;
        page->getByIndex(i) >>= d.shape;
        uno::Reference<beans::XPropertySet> props(d.shape, uno::UNO_QUERY);
        if (!props.is())
            continue;
        sal_Int16 layer = 0;
        props->getPropertyValue(OUString("LayerID")) >>= layer;
        if (layer == internalLayer)
            continue;
        const awt::Point at = d.shape->getPosition();
        d.size = d.shape->getSize();
        awt::Rectangle bounds;
        if (!(props->getPropertyValue(OUString("BoundRect")) >>= bounds))
            bounds = awt::Rectangle(at.X, at.Y, d.size.Width, d.size.Height);
        uno::Reference<sheet::XCellAddressable> anchor(props->getPropertyValue(OUString("Anchor")),
                                                       uno::UNO_QUERY);
        if (anchor.is()) {
            const table::CellAddress a = anchor->getCellAddress();
            d.row = a.Row;
            d.column = a.Column;
        } else {
            // Anchored to the page: the cell under its corner.
            d.row = lineAt(sheet.sheet, true, at.Y, 0, rowLimit);
            d.column = lineAt(sheet.sheet, false, at.X, 0, columnLimit);
        }
        const awt::Point corner = cellCorner(sheet.sheet, d.column, d.row);
        d.offset = awt::Point(at.X - corner.X, at.Y - corner.Y);
        d.lastRow = lineAt(sheet.sheet, true, bounds.Y + bounds.Height, d.row, rowLimit);
        d.lastColumn = lineAt(sheet.sheet, false, bounds.X + bounds.Width, d.column, columnLimit);
        uno::Reference<container::XNamed> named(d.shape, uno::UNO_QUERY);
        if (named.is())
            d.name = named->getName();
        if (props->getPropertySetInfo()->hasPropertyByName(OUString("PersistName")))
            props->getPropertyValue(OUString("PersistName")) >>= d.chart;
        list->append(d);
    }
    book.drawings.insert(id, list);
    return *list;
}

// Puts on the scratch sheet, before the block lands there, the drawings of
// the source sheet anchored in the band, each at its place relative to the
// block's landing cell. They are copied with the cells they cover, at the
// same place, and those cells are cleared again; their names mark them for
// the while, as the engine's copy does not say which objects it took.
LoServer::CarriedDrawings LoServer::carryDrawings(Book &source, Sheet &from, SheetId fromId,
                                                  int fromTab, const Area &area, const Area &band,
                                                  const Area &placed) {
    CarriedDrawings carried;
    carried.extent = placed;
    QList<const SheetDrawing *> wanted;
    for (const SheetDrawing &d : drawingsOf(from, fromId))
        if (d.row >= band.row - 1 && d.row <= band.lastRow() - 1 && d.column >= band.column - 1 &&
            d.column <= band.lastColumn() - 1)
            wanted << &d;
    if (wanted.isEmpty())
        return carried;

    // A copy over the cells that each group of overlapping drawings covers,
    // with a margin for lines and shadows that stand out of the bounds: the
    // cells between drawings far apart are not copied.
    QList<table::CellRangeAddress> covered;
    for (const SheetDrawing *d : wanted) {
        table::CellRangeAddress r;
        r.Sheet = sal_Int16(fromTab);
        r.StartRow = qMax(0, d->row - 1);
        r.StartColumn = qMax(0, d->column - 1);
        r.EndRow = qMin(rowLimit - 1, d->lastRow + 1);
        r.EndColumn = qMin(columnLimit - 1, d->lastColumn + 1);
        for (qsizetype i = covered.size() - 1; i >= 0; --i) {
            const table::CellRangeAddress &c = covered[i];
            if (c.StartRow > r.EndRow || r.StartRow > c.EndRow || c.StartColumn > r.EndColumn ||
                r.StartColumn > c.EndColumn)
                continue;
            r.StartRow = qMin(r.StartRow, c.StartRow);
            r.StartColumn = qMin(r.StartColumn, c.StartColumn);
            r.EndRow = qMax(r.EndRow, c.EndRow);
            r.EndColumn = qMax(r.EndColumn, c.EndColumn);
            covered.removeAt(i);
            i = covered.size(); // the grown group may meet an earlier one
        }
        covered << r;
    }

    quint64 r[2];
    QRandomGenerator::system()->fillRange(r);
    const QString mark = QStringLiteral("partkit-%1%2-").arg(r[0], 0, 16).arg(r[1], 0, 16);
    QHash<QString, const SheetDrawing *> byMark;
    const auto rename = [](const uno::Reference<drawing::XShape> &shape, const OUString &name) {
        uno::Reference<container::XNamed> named(shape, uno::UNO_QUERY);
        if (named.is())
            named->setName(name);
    };
    for (int i = 0; i < wanted.size(); ++i) {
        const OUString name = ustr(mark + QString::number(i));
        byMark.insert(qstr(name), wanted[i]);
        rename(wanted[i]->shape, name);
    }
    carried.marked = wanted;
    carried.mark = ustr(mark);
    try {
        placeCarried(source, from, fromTab, area, placed, covered, byMark, carried);
    } catch (...) {
        settleDrawings(source, carried, INT_MAX);
        throw;
    }
    return carried;
}

void LoServer::placeCarried(Book &source, Sheet &from, int fromTab, const Area &area,
                            const Area &placed, const QList<table::CellRangeAddress> &covered,
                            const QHash<QString, const SheetDrawing *> &byMark,
                            CarriedDrawings &carried) {
    // Each group at the same place of the scratch sheet.
    const sal_Int16 scratchTab = sal_Int16(int(source.order.size()));
    uno::Reference<sheet::XCellRangeMovement> move(source.scratchSheet, uno::UNO_QUERY_THROW);
    for (const table::CellRangeAddress &r : covered) {
        table::CellAddress at;
        at.Sheet = scratchTab;
        at.Row = r.StartRow;
        at.Column = r.StartColumn;
        move->copyRange(at, r);
    }

    // The covered cells go again; the drawings stay.
    const table::CellRangeAddress used = usedRangeOf(source.scratchSheet);
    uno::Reference<table::XCellRange> cells = source.scratchSheet->getCellRangeByPosition(
        used.StartColumn, used.StartRow, used.EndColumn, used.EndRow);
    uno::Reference<sheet::XSheetOperation> clear(cells, uno::UNO_QUERY_THROW);
    clear->clearContents(
        sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME | sheet::CellFlags::STRING |
        sheet::CellFlags::ANNOTATION | sheet::CellFlags::FORMULA | sheet::CellFlags::HARDATTR |
        sheet::CellFlags::STYLES | sheet::CellFlags::EDITATTR | sheet::CellFlags::FORMATTED);
    uno::Reference<util::XMergeable> merge(cells, uno::UNO_QUERY_THROW);
    if (merge->getIsMerged())
        merge->merge(false);

    const uno::Reference<container::XNameAccess> sourceCharts = chartsOf(from.sheet);
    const uno::Reference<container::XNameAccess> scratchCharts = chartsOf(source.scratchSheet);
    const uno::Reference<drawing::XShapes> &shapes = source.scratchShapes;
    QSet<const SheetDrawing *> placedOnce;
    for (sal_Int32 i = shapes->getCount() - 1; i >= 0; --i) {
        uno::Reference<drawing::XShape> shape(shapes->getByIndex(i), uno::UNO_QUERY_THROW);
        uno::Reference<container::XNamed> named(shape, uno::UNO_QUERY);
        const SheetDrawing *d = named.is() ? byMark.value(qstr(named->getName())) : nullptr;
        if (d && placedOnce.contains(d)) {
            shapes->remove(shape);
            continue;
        }
        if (!d) {
            // Another drawing that lies over the covered cells.
            uno::Reference<beans::XPropertySet> props(shape, uno::UNO_QUERY_THROW);
            sal_Int16 layer = 0;
            props->getPropertyValue(OUString("LayerID")) >>= layer;
            if (layer != internalLayer)
                shapes->remove(shape);
            continue;
        }
        // Marked as carried until it lands; roughly in place, so that the
        // final copy takes it: its size as in the source, which the copy
        // scales by the rows' and columns' sizes.
        placedOnce.insert(d);
        named->setName(carried.mark + "c" + OUString::number(carried.marked.indexOf(d)));
        ++carried.count;
        // The engine's copy takes an object by its anchor cell too.
        const auto [row, column] = landing(*d, area, placed);
        const awt::Point corner = cellCorner(source.scratchSheet, column, row);
        uno::Reference<beans::XPropertySet> props(shape, uno::UNO_QUERY_THROW);
        props->setPropertyValue(OUString("Anchor"),
                                uno::Any(source.scratchSheet->getCellByPosition(column, row)));
        shape->setSize(d->size);
        shape->setPosition(awt::Point(corner.X + d->offset.X, corner.Y + d->offset.Y));
        const awt::Point end(corner.X + d->offset.X + d->size.Width,
                             corner.Y + d->offset.Y + d->size.Height);
        const int lastRow = lineAt(source.scratchSheet, true, end.Y, row, rowLimit);
        const int lastColumn = lineAt(source.scratchSheet, false, end.X, column, columnLimit);
        carried.extent.rows =
            qMax(carried.extent.rows, qMin(lastRow + 2, rowLimit) - placed.row + 1);
        carried.extent.columns =
            qMax(carried.extent.columns, qMin(lastColumn + 2, columnLimit) - placed.column + 1);
        // A chart shows the block's cells where the block holds all its data,
        // else the source's: the same as for a chart that lies in the block.
        OUString chart;
        if (d->chart.isEmpty() || !props->getPropertySetInfo()->hasPropertyByName("PersistName") ||
            !(props->getPropertyValue(OUString("PersistName")) >>= chart) ||
            !scratchCharts->hasByName(chart) || !sourceCharts->hasByName(d->chart))
            continue;
        uno::Reference<table::XTableChart> was(sourceCharts->getByName(d->chart),
                                               uno::UNO_QUERY_THROW);
        uno::Reference<table::XTableChart> now(scratchCharts->getByName(chart),
                                               uno::UNO_QUERY_THROW);
        uno::Sequence<table::CellRangeAddress> ranges = was->getRanges();
        bool held = ranges.hasElements();
        for (const table::CellRangeAddress &range : std::as_const(ranges))
            held = held && inside(range, area, fromTab);
        if (held)
            for (table::CellRangeAddress &range : ranges) {
                range.Sheet = scratchTab;
                range.StartRow += placed.row - area.row;
                range.EndRow += placed.row - area.row;
                range.StartColumn += placed.column - area.column;
                range.EndColumn += placed.column - area.column;
            }
        now->setRanges(ranges);
    }
}

// After the block's own copy onto the scratch sheet: the copies of the marked
// drawings that it took too go, and the source's drawings get their names back.
void LoServer::settleDrawings(Book &source, const CarriedDrawings &carried, sal_Int32 before) {
    if (carried.marked.isEmpty())
        return;
    const uno::Reference<drawing::XShapes> &shapes = source.scratchShapes;
    for (sal_Int32 i = shapes->getCount() - 1; i >= before; --i) {
        uno::Reference<drawing::XShape> shape(shapes->getByIndex(i), uno::UNO_QUERY_THROW);
        uno::Reference<container::XNamed> named(shape, uno::UNO_QUERY);
        if (named.is() && named->getName().startsWith(carried.mark) &&
            !named->getName().startsWith(carried.mark + "c"))
            shapes->remove(shape);
    }
    for (const SheetDrawing *d : carried.marked) {
        uno::Reference<container::XNamed> named(d->shape, uno::UNO_QUERY);
        if (named.is())
            named->setName(d->name);
    }
}

// Where a carried drawing lands: its moved anchor cell (row, column from 0),
// or the block's first row or column when that lies before it.
std::pair<int, int> LoServer::landing(const SheetDrawing &d, const Area &area,
                                      const Area &placed) const {
    return {qBound(placed.row - 1, d.row - (area.row - placed.row), rowLimit - 1),
            qBound(placed.column - 1, d.column - (area.column - placed.column), columnLimit - 1)};
}

// After the final copy: each carried drawing in the target goes to its place
// relative to its cell there, whatever the rows' heights, with its size and
// name. The number of them found.
int LoServer::landDrawings(Book &target, Sheet &to, int toTab, const CarriedDrawings &carried,
                           const Area &area, const Area &placed, sal_Int32 before) {
    const uno::Reference<container::XIndexAccess> page = pageOf(target.doc, toTab);
    const OUString mark = carried.mark + "c";
    int found = 0;
    for (sal_Int32 i = qMax<sal_Int32>(0, before); i < page->getCount(); ++i) {
        uno::Reference<drawing::XShape> shape(page->getByIndex(i), uno::UNO_QUERY);
        uno::Reference<container::XNamed> named(shape, uno::UNO_QUERY);
        if (!named.is() || !named->getName().startsWith(mark))
            continue;
        const int index = named->getName().copy(mark.getLength()).toInt32();
        if (index < 0 || index >= carried.marked.size())
            continue;
        const SheetDrawing &d = *carried.marked[index];
        const auto [row, column] = landing(d, area, placed);
        const awt::Point corner = cellCorner(to.sheet, column, row);
        shape->setSize(d.size);
        uno::Reference<beans::XPropertySet> props(shape, uno::UNO_QUERY_THROW);
        props->setPropertyValue(OUString("Anchor"),
                                uno::Any(to.sheet->getCellByPosition(column, row)));
        // Not a hair before the cell's corner, which the saved anchor rounds to.
        shape->setPosition(awt::Point(corner.X + qMax<sal_Int32>(d.offset.X, 1),
                                      corner.Y + qMax<sal_Int32>(d.offset.Y, 1)));
        named->setName(d.name);
        ++found;
    }
    return found;
}

// A whole sheet imported from another book keeps its charts, but one that
// shows cells of another sheet of its book then shows the cells of its own
// sheet at that address. Such a chart gets the numbers it showed.
void LoServer::keepChartNumbers(Sheet &from, const Book &target, int tab) {
    const int fromTab = indexOf(from);
    const QList<OUString> drawings = chartNames(books[from.book].doc, fromTab);
    const QList<OUString> imported = chartNames(target.doc, tab);
    const uno::Reference<container::XNameAccess> sourceCharts = chartsOf(from.sheet);
    uno::Reference<container::XIndexAccess> sheetList(target.sheets, uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XSpreadsheet> sheet(sheetList->getByIndex(tab), uno::UNO_QUERY_THROW);
    const uno::Reference<container::XNameAccess> importedCharts = chartsOf(sheet);
    // The import keeps the drawings' order.
    if (imported.size() != drawings.size())
        return;
    for (int i = 0; i < drawings.size(); ++i) {
        const OUString &was = drawings[i];
        if (was.isEmpty() || imported[i].isEmpty() || !sourceCharts->hasByName(was) ||
            !importedCharts->hasByName(imported[i]))
            continue;
        uno::Reference<table::XTableChart> source(sourceCharts->getByName(was),
                                                  uno::UNO_QUERY_THROW);
        bool elsewhere = false;
        for (const table::CellRangeAddress &r : source->getRanges())
            elsewhere = elsewhere || r.Sheet != fromTab;
        if (!elsewhere)
            continue;
        uno::Reference<document::XEmbeddedObjectSupplier> oldObject(source, uno::UNO_QUERY_THROW);
        uno::Reference<document::XEmbeddedObjectSupplier> newObject(
            importedCharts->getByName(imported[i]), uno::UNO_QUERY_THROW);
        uno::Reference<chart::XChartDocument> oldChart(oldObject->getEmbeddedObject(),
                                                       uno::UNO_QUERY);
        uno::Reference<chart::XChartDocument> newChart(newObject->getEmbeddedObject(),
                                                       uno::UNO_QUERY);
        if (oldChart.is() && newChart.is())
            newChart->attachData(oldChart->getData());
    }
}

// The drawings a failed copy left past the block's cells.
void LoServer::dropDrawingsFrom(const Book &book, int tab, sal_Int32 first) {
    uno::Reference<drawing::XShapes> shapes(pageOf(book.doc, tab), uno::UNO_QUERY_THROW);
    for (sal_Int32 i = shapes->getCount() - 1; i >= first; --i) {
        uno::Reference<beans::XPropertySet> props(shapes->getByIndex(i), uno::UNO_QUERY);
        sal_Int16 layer = internalLayer;
        if (props.is())
            props->getPropertyValue(OUString("LayerID")) >>= layer;
        if (layer != internalLayer)
            shapes->remove(uno::Reference<drawing::XShape>(props, uno::UNO_QUERY_THROW));
    }
}

sal_Int32 LoServer::drawingCount(const Book &book, int tab) {
    return pageOf(book.doc, tab)->getCount();
}

} // namespace PartkitLo
