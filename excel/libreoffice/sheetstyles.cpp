// The styles and print settings that a copy into another workbook carries:
// the server keeps the default font in the workbook's default cell style and
// orientation, paper, margins, header and footer in page styles, which
// neither a block copy nor a sheet import takes along.

#include "excel/libreoffice/sheetlook.h"
#include "excel/libreoffice/uno.h"

#include <com/sun/star/beans/PropertyAttribute.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/TablePageBreakData.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeReferrer.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetPageBreak.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/table/XTableRows.hpp>

#include <QtGlobal>

#include <algorithm>
#include <vector>

using namespace css;

namespace PartkitLo {

namespace {

uno::Reference<container::XNameContainer> family(const SheetLook::Doc &doc, const char *name) {
    uno::Reference<style::XStyleFamiliesSupplier> supplier(doc, uno::UNO_QUERY_THROW);
    return uno::Reference<container::XNameContainer>(
        supplier->getStyleFamilies()->getByName(OUString::createFromAscii(name)),
        uno::UNO_QUERY_THROW);
}

// Every setting of a style that can be set and has a value.
StyleSettings readSettings(const uno::Reference<beans::XPropertySet> &from,
                           std::initializer_list<const char *> skipped) {
    std::vector<OUString> names;
    for (const beans::Property &p : from->getPropertySetInfo()->getProperties()) {
        if (p.Attributes & beans::PropertyAttribute::READONLY)
            continue;
        bool skip = false;
        for (const char *s : skipped)
            skip = skip || p.Name.equalsAscii(s);
        if (!skip)
            names.push_back(p.Name);
    }
    uno::Sequence<OUString> asked(sal_Int32(names.size()));
    std::copy(names.begin(), names.end(), asked.getArray());
    uno::Reference<beans::XMultiPropertySet> multiFrom(from, uno::UNO_QUERY_THROW);
    const uno::Sequence<uno::Any> values = multiFrom->getPropertyValues(asked);
    std::vector<OUString> setNames;
    std::vector<uno::Any> setValues;
    for (sal_Int32 i = 0; i < values.getLength() && i < asked.getLength(); ++i)
        if (values[i].hasValue()) {
            setNames.push_back(asked[i]);
            setValues.push_back(values[i]);
        }
    StyleSettings out;
    out.names.realloc(sal_Int32(setNames.size()));
    std::copy(setNames.begin(), setNames.end(), out.names.getArray());
    out.values.realloc(sal_Int32(setValues.size()));
    std::copy(setValues.begin(), setValues.end(), out.values.getArray());
    return out;
}

// In one call when the target takes them all at once; one by one (skipping
// what it refuses) otherwise.
void writeSettings(const uno::Reference<beans::XPropertySet> &to, const StyleSettings &settings) {
    uno::Reference<beans::XMultiPropertySet> multiTo(to, uno::UNO_QUERY);
    if (multiTo.is()) {
        try {
            multiTo->setPropertyValues(settings.names, settings.values);
            return;
        } catch (const lang::DisposedException &) {
            throw;
        } catch (const uno::Exception &) {
        }
    }
    for (sal_Int32 i = 0; i < settings.names.getLength(); ++i) {
        try {
            to->setPropertyValue(settings.names[i], settings.values[i]);
        } catch (const lang::DisposedException &) {
            throw;
        } catch (const uno::Exception &) {
        }
    }
}

// Lines (from 0) of a range, clipped to first..last and moved by shift; false
// when none is left.
bool clipLines(sal_Int32 &start, sal_Int32 &end, int first, int last, int shift) {
    start = qMax<sal_Int32>(start, first);
    end = qMin<sal_Int32>(end, last);
    if (start > end)
        return false;
    start += shift;
    end += shift;
    return true;
}

void setBreak(const uno::Reference<sheet::XSpreadsheet> &sheet, bool columns, int at) {
    uno::Reference<table::XColumnRowRange> range(
        sheet->getCellRangeByPosition(columns ? at : 0, columns ? 0 : at, columns ? at : 0,
                                      columns ? 0 : at),
        uno::UNO_QUERY_THROW);
    uno::Reference<beans::XPropertySet> line;
    if (columns)
        range->getColumns()->getByIndex(0) >>= line;
    else
        range->getRows()->getByIndex(0) >>= line;
    if (line.is())
        line->setPropertyValue(OUString("IsManualPageBreak"), uno::Any(true));
}

// The rows (or columns) repeated on every page. A workbook read from a file
// may hold them only as the sheet's name for them, which a save writes back
// but the sheet's own setting does not show.
bool titles(const uno::Reference<sheet::XSpreadsheet> &sheet, bool columns,
            table::CellRangeAddress *found) {
    uno::Reference<sheet::XPrintAreas> areas(sheet, uno::UNO_QUERY_THROW);
    if (columns ? areas->getPrintTitleColumns() : areas->getPrintTitleRows()) {
        *found = columns ? areas->getTitleColumns() : areas->getTitleRows();
        return true;
    }
    uno::Reference<beans::XPropertySet> props(sheet, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> names;
    props->getPropertyValue(OUString("NamedRanges")) >>= names;
    OUString name("Print_Titles");
    if (!names.is())
        return false;
    if (!names->hasByName(name))
        name = OUString("_xlnm.Print_Titles");
    if (!names->hasByName(name))
        return false;
    uno::Reference<sheet::XCellRangeReferrer> referrer(names->getByName(name), uno::UNO_QUERY);
    uno::Reference<sheet::XCellRangeAddressable> cells(
        referrer.is() ? referrer->getReferredCells() : nullptr, uno::UNO_QUERY);
    if (!cells.is())
        return false;
    const table::CellRangeAddress r = cells->getRangeAddress();
    // Whole rows reach across every column, whole columns down every row.
    const bool wholeRows = r.StartColumn == 0 && r.EndColumn >= 255;
    const bool wholeColumns = r.StartRow == 0 && r.EndRow >= 65535;
    if (columns ? !wholeColumns || wholeRows : !wholeRows || wholeColumns)
        return false;
    *found = r;
    return true;
}

// The repeated rows (or columns) that fall inside the block, moved by shift,
// as the target's own.
void setTitles(const uno::Reference<sheet::XPrintAreas> &target, bool columns,
               table::CellRangeAddress t, const table::CellRangeAddress &block, int shift,
               sal_Int16 tab) {
    if (columns ? !clipLines(t.StartColumn, t.EndColumn, block.StartColumn, block.EndColumn, shift)
                : !clipLines(t.StartRow, t.EndRow, block.StartRow, block.EndRow, shift))
        return;
    if (columns)
        t.StartRow = t.EndRow = 0;
    else
        t.StartColumn = t.EndColumn = 0;
    t.Sheet = tab;
    if (columns) {
        target->setTitleColumns(t);
        target->setPrintTitleColumns(true);
    } else {
        target->setTitleRows(t);
        target->setPrintTitleRows(true);
    }
}

} // namespace

void SheetLook::beforeCopy(Excel::Backend::BookId fromBook, const Doc &fromDoc,
                           Excel::Backend::BookId toBook, const Doc &toDoc) {
    if (styled.contains(toBook))
        return;
    styled.insert(toBook);
    const OUString name("Default");
    if (!defaultStyles.contains(fromBook)) {
        uno::Reference<beans::XPropertySet> from(family(fromDoc, "CellStyles")->getByName(name),
                                                 uno::UNO_QUERY_THROW);
        // A number format is a key into its own workbook's list.
        defaultStyles.insert(fromBook, readSettings(from, {"NumberFormat"}));
    }
    uno::Reference<beans::XPropertySet> to(family(toDoc, "CellStyles")->getByName(name),
                                           uno::UNO_QUERY_THROW);
    writeSettings(to, defaultStyles.value(fromBook));
}

void SheetLook::takePageStyle(const Doc &fromDoc, Source &facts, const Tab &from, const Doc &toDoc,
                              const Tab &to) {
    const OUString pageStyle("PageStyle");
    if (!facts.pageRead) {
        uno::Reference<beans::XPropertySet> fromSheet(from, uno::UNO_QUERY_THROW);
        OUString name;
        fromSheet->getPropertyValue(pageStyle) >>= name;
        const uno::Reference<container::XNameContainer> fromStyles = family(fromDoc, "PageStyles");
        if (!name.isEmpty() && fromStyles->hasByName(name)) {
            uno::Reference<beans::XPropertySet> source(fromStyles->getByName(name),
                                                       uno::UNO_QUERY_THROW);
            // Of the three ways to scale a page, setting one clears the
            // others: the one in use goes last.
            facts.page = readSettings(
                source, {"PageScale", "ScaleToPages", "ScaleToPagesX", "ScaleToPagesY"});
            source->getPropertyValue(OUString("ScaleToPages")) >>= facts.pages;
            source->getPropertyValue(OUString("ScaleToPagesX")) >>= facts.pagesX;
            source->getPropertyValue(OUString("ScaleToPagesY")) >>= facts.pagesY;
            facts.scale = source->getPropertyValue(OUString("PageScale"));
            facts.pageName = name;
        }
        facts.pageRead = true;
    }
    if (facts.pageName.isEmpty())
        return;
    // A style of its own for every sheet that takes one: the target's styles
    // of that name may serve other sheets with other settings.
    const uno::Reference<container::XNameContainer> toStyles = family(toDoc, "PageStyles");
    OUString own = facts.pageName;
    for (int n = 2; toStyles->hasByName(own); ++n)
        own = facts.pageName + "_" + OUString::number(n);
    uno::Reference<lang::XMultiServiceFactory> factory(toDoc, uno::UNO_QUERY_THROW);
    toStyles->insertByName(
        own, uno::Any(factory->createInstance(OUString("com.sun.star.style.PageStyle"))));
    uno::Reference<beans::XPropertySet> target(toStyles->getByName(own), uno::UNO_QUERY_THROW);
    writeSettings(target, facts.page);
    if (facts.pagesX > 0 || facts.pagesY > 0) {
        target->setPropertyValue(OUString("ScaleToPagesX"), uno::Any(facts.pagesX));
        target->setPropertyValue(OUString("ScaleToPagesY"), uno::Any(facts.pagesY));
    } else if (facts.pages > 0) {
        target->setPropertyValue(OUString("ScaleToPages"), uno::Any(facts.pages));
    } else if (facts.scale.hasValue()) {
        target->setPropertyValue(OUString("PageScale"), facts.scale);
    }
    uno::Reference<beans::XPropertySet> toSheet(to, uno::UNO_QUERY_THROW);
    toSheet->setPropertyValue(pageStyle, uno::Any(own));
}

// The print areas, repeated rows and columns and manual breaks that fall
// inside the block, moved with it; the first block of a target also sets the
// repeated lines.
void SheetLook::takePrintRanges(Source &facts, const Tab &from,
                                const table::CellRangeAddress &block, const Tab &to, int row,
                                int column, bool first) {
    if (!facts.printRead) {
        uno::Reference<sheet::XPrintAreas> source(from, uno::UNO_QUERY_THROW);
        for (const table::CellRangeAddress &a : source->getPrintAreas())
            facts.areas.push_back(a);
        facts.titleRows = titles(from, false, &facts.rows);
        facts.titleColumns = titles(from, true, &facts.columns);
        // Marked deprecated, yet the one call that lists a sheet's breaks at once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        uno::Reference<sheet::XSheetPageBreak> breaks(from, uno::UNO_QUERY_THROW);
        for (const sheet::TablePageBreakData &b : breaks->getRowPageBreaks())
            if (b.ManualBreak)
                facts.rowBreaks.push_back(b.Position);
        for (const sheet::TablePageBreakData &b : breaks->getColumnPageBreaks())
            if (b.ManualBreak)
                facts.columnBreaks.push_back(b.Position);
#pragma GCC diagnostic pop
        facts.printRead = true;
    }
    // Most sheets set none of them: nothing to ask the target.
    if (facts.areas.empty() && !facts.titleRows && !facts.titleColumns && facts.rowBreaks.empty() &&
        facts.columnBreaks.empty())
        return;
    const int down = row - block.StartRow, across = column - block.StartColumn;
    uno::Reference<sheet::XCellRangeAddressable> place(to, uno::UNO_QUERY_THROW);
    const sal_Int16 tab = place->getRangeAddress().Sheet;
    uno::Reference<sheet::XPrintAreas> target(to, uno::UNO_QUERY_THROW);
    std::vector<table::CellRangeAddress> areas;
    for (table::CellRangeAddress a : facts.areas) {
        if (!clipLines(a.StartRow, a.EndRow, block.StartRow, block.EndRow, down) ||
            !clipLines(a.StartColumn, a.EndColumn, block.StartColumn, block.EndColumn, across))
            continue;
        a.Sheet = tab;
        areas.push_back(a);
    }
    if (!areas.empty()) {
        // Those of earlier blocks stay.
        if (!first) {
            const uno::Sequence<table::CellRangeAddress> before = target->getPrintAreas();
            areas.insert(areas.begin(), before.begin(), before.end());
        }
        uno::Sequence<table::CellRangeAddress> all(sal_Int32(areas.size()));
        std::copy(areas.begin(), areas.end(), all.getArray());
        target->setPrintAreas(all);
    }
    if (first && facts.titleRows)
        setTitles(target, false, facts.rows, block, down, tab);
    if (first && facts.titleColumns)
        setTitles(target, true, facts.columns, block, across, tab);
    // A break before the block's first line breaks nothing in the target.
    for (int at : facts.rowBreaks)
        if (at > block.StartRow && at <= block.EndRow)
            setBreak(to, false, at + down);
    for (int at : facts.columnBreaks)
        if (at > block.StartColumn && at <= block.EndColumn)
            setBreak(to, true, at + across);
}

void SheetLook::afterSheet(const Doc &fromDoc, Excel::Backend::SheetId fromId, const Tab &from,
                           const Doc &toDoc, const Tab &to) {
    takePageStyle(fromDoc, source(fromId), from, toDoc, to);
}

void SheetLook::beforeBlock(const Doc &fromDoc, Excel::Backend::SheetId fromId, const Tab &from,
                            const table::CellRangeAddress &block, const Doc &toDoc,
                            Excel::Backend::SheetId toId, const Tab &to, int row, int column,
                            int usedLastRow, int usedLastColumn) {
    changed(toId);
    Source &facts = source(fromId);
    const bool first = !paged.contains(toId);
    if (first) {
        paged.insert(toId);
        takePageStyle(fromDoc, facts, from, toDoc, to);
    }
    takePrintRanges(facts, from, block, to, row, column, first);
    carryLines(fromDoc, from, fromId, false, block.StartRow, block.EndRow, to, toId, row,
               usedLastRow);
    carryLines(fromDoc, from, fromId, true, block.StartColumn, block.EndColumn, to, toId, column,
               usedLastColumn);
}

} // namespace PartkitLo
