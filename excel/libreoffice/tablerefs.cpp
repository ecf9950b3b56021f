#include "excel/libreoffice/tablerefs.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XDatabaseRange.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>

#include <optional>

using namespace css;

namespace PartkitLo {

namespace {

QString columnLetters(int c) {
    QString s;
    for (++c; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

QString cellText(int row, int column) {
    return columnLetters(column) + QString::number(row + 1);
}

// One bracketed item: "[#This Row]", "[Amount]", with ' escaping [ ] # '.
struct Item {
    bool special = false;
    QString text;
};

// Reads "[...]" at at; the items it holds (one when it is plain), or nothing.
std::optional<QList<Item>> readSpecifier(const QString &f, qsizetype &at) {
    if (at >= f.size() || f[at] != u'[')
        return std::nullopt;
    QList<Item> items;
    const auto readItem = [&](qsizetype &i) -> std::optional<Item> {
        // i stands on '['; up to the matching ']'.
        Item item;
        for (++i; i < f.size(); ++i) {
            const QChar ch = f[i];
            if (ch == u'\'' && i + 1 < f.size()) {
                item.text += f[++i];
            } else if (ch == u']') {
                ++i;
                item.special = item.text.startsWith(u'#');
                return item;
            } else if (ch == u'[') {
                return std::nullopt;
            } else {
                item.text += ch;
            }
        }
        return std::nullopt;
    };
    qsizetype i = at;
    if (i + 1 < f.size() && f[i + 1] == u'[') {
        // [[a];[b]] or [[a]:[b]]
        ++i;
        for (;;) {
            const auto item = readItem(i);
            if (!item)
                return std::nullopt;
            items << *item;
            while (i < f.size() && f[i] == u' ')
                ++i;
            if (i < f.size() && f[i] == u']') {
                at = i + 1;
                return items;
            }
            if (i < f.size() && (f[i] == u';' || f[i] == u',')) {
                ++i;
            } else if (i < f.size() && f[i] == u':') {
                items << Item{true, QStringLiteral(":")};
                ++i;
            } else {
                return std::nullopt;
            }
            while (i < f.size() && f[i] == u' ')
                ++i;
        }
    }
    const auto item = readItem(i);
    if (!item)
        return std::nullopt;
    at = i;
    // "[]" is the data; "[@Col]" is this row's cell of Col.
    if (item->text.startsWith(u'@'))
        return QList<Item>{{true, QStringLiteral("#This Row")}, {false, item->text.mid(1)}};
    return item->text.isEmpty() ? QList<Item>{} : QList<Item>{*item};
}

// The plain reference that the items name in table t, for a formula in row.
std::optional<QString> plainReference(const TableShape &t, const QList<Item> &items, int row) {
    const int dataRow = t.header ? t.row + 1 : t.row;
    int firstRow = -1, lastRow = -1;
    int firstColumn = t.column, lastColumn = t.lastColumn;
    QList<int> columns;
    bool range = false;
    for (const Item &item : items) {
        if (item.special && item.text == u":") {
            range = true;
            continue;
        }
        if (item.special) {
            const QString s = item.text.toLower();
            int from = 0, to = 0;
            if (s == u"#all") {
                from = t.row;
                to = t.lastRow;
            } else if (s == u"#data") {
                from = dataRow;
                to = t.lastRow;
            } else if (s == u"#headers" && t.header) {
                from = to = t.row;
            } else if (s == u"#this row" && row >= dataRow && row <= t.lastRow) {
                from = to = row;
            } else {
                return std::nullopt; // totals, or a row outside the table
            }
            firstRow = firstRow < 0 ? from : qMin(firstRow, from);
            lastRow = qMax(lastRow, to);
            continue;
        }
        int found = -1;
        for (qsizetype k = 0; k < t.columns.size(); ++k)
            if (t.columns.at(k).compare(item.text, Qt::CaseInsensitive) == 0)
                found = int(k);
        if (found < 0)
            return std::nullopt;
        columns << t.column + found;
    }
    if (firstRow < 0) {
        firstRow = dataRow;
        lastRow = t.lastRow;
    }
    if (!columns.isEmpty()) {
        if (columns.size() > 2 || (columns.size() == 2 && !range))
            return std::nullopt;
        firstColumn = qMin(columns.first(), columns.last());
        lastColumn = qMax(columns.first(), columns.last());
    }
    QString out = cellText(firstRow, firstColumn);
    if (lastRow != firstRow || lastColumn != firstColumn)
        out += u':' + cellText(lastRow, lastColumn);
    if (!t.sheet.isEmpty()) {
        QString quoted = t.sheet;
        quoted.replace(u'\'', QStringLiteral("''"));
        out = QStringLiteral("$'%1'.").arg(quoted) + out;
    }
    return out;
}

bool nameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\';
}

} // namespace

QString plainFormula(const QString &formula, int row, const QList<TableShape> &tables) {
    QString out;
    bool any = false;
    qsizetype i = 0;
    while (i < formula.size()) {
        const QChar ch = formula[i];
        if (ch == u'"') {
            // A string literal stays as it is.
            const qsizetype end = formula.indexOf(u'"', i + 1);
            const qsizetype stop = end < 0 ? formula.size() : end + 1;
            out += formula.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (!nameChar(ch) || (i > 0 && nameChar(formula[i - 1]))) {
            out += ch;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < formula.size() && nameChar(formula[end]))
            ++end;
        const QString word = formula.mid(i, end - i);
        const TableShape *table = nullptr;
        for (const TableShape &t : tables)
            if (t.name.compare(word, Qt::CaseInsensitive) == 0)
                table = &t;
        // A quoted sheet name, or a function, is no table.
        const bool quoted =
            (i > 0 && (formula[i - 1] == u'\'' || formula[i - 1] == u'$')) ||
            (end < formula.size() && (formula[end] == u'\'' || formula[end] == u'('));
        if (!table || quoted) {
            out += word;
            i = end;
            continue;
        }
        qsizetype at = end;
        QList<Item> items;
        if (at < formula.size() && formula[at] == u'[') {
            const auto read = readSpecifier(formula, at);
            if (!read)
                return formula;
            items = *read;
        }
        const auto plain = plainReference(*table, items, row);
        if (!plain)
            return formula;
        out += *plain;
        any = true;
        i = at;
    }
    return any ? out : formula;
}

PlainTableRefs::PlainTableRefs(const uno::Reference<sheet::XSpreadsheetDocument> &doc,
                               const uno::Reference<sheet::XSpreadsheet> &sheetRef, int tab,
                               const table::CellRangeAddress &area, bool inPlace,
                               const uno::Reference<sheet::XSpreadsheetDocument> &target)
    : sheet(sheetRef) {
    uno::Reference<beans::XPropertySet> props(doc, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> ranges(
        props->getPropertyValue(OUString("DatabaseRanges")), uno::UNO_QUERY);
    if (!ranges.is())
        return;
    const uno::Sequence<OUString> names = ranges->getElementNames();
    if (names.getLength() == 0)
        return;
    uno::Reference<container::XNameAccess> taken;
    if (target.is() && target != doc) {
        uno::Reference<beans::XPropertySet> targetProps(target, uno::UNO_QUERY_THROW);
        taken.set(targetProps->getPropertyValue(OUString("DatabaseRanges")), uno::UNO_QUERY);
    }
    uno::Reference<container::XIndexAccess> sheets(doc->getSheets(), uno::UNO_QUERY_THROW);
    QList<TableShape> tables;
    for (const OUString &name : names) {
        uno::Reference<sheet::XDatabaseRange> range(ranges->getByName(name), uno::UNO_QUERY);
        if (!range.is())
            continue;
        const table::CellRangeAddress a = range->getDataArea();
        const bool whole = a.Sheet == area.Sheet && a.StartRow >= area.StartRow &&
                           a.EndRow <= area.EndRow && a.StartColumn >= area.StartColumn &&
                           a.EndColumn <= area.EndColumn;
        if (whole && inPlace && !(taken.is() && taken->hasByName(name)))
            continue;
        TableShape t;
        t.name = qstr(name);
        t.row = a.StartRow;
        t.column = a.StartColumn;
        t.lastRow = a.EndRow;
        t.lastColumn = a.EndColumn;
        uno::Reference<beans::XPropertySet> rangeProps(range, uno::UNO_QUERY_THROW);
        rangeProps->getPropertyValue(OUString("ContainsHeader")) >>= t.header;
        uno::Reference<sheet::XSpreadsheet> home(sheets->getByIndex(a.Sheet), uno::UNO_QUERY_THROW);
        if (a.Sheet != tab) {
            uno::Reference<container::XNamed> named(home, uno::UNO_QUERY_THROW);
            t.sheet = qstr(named->getName());
        }
        // The column names are the header cells' texts.
        uno::Reference<table::XCellRange> cells(home, uno::UNO_QUERY_THROW);
        for (int c = a.StartColumn; c <= a.EndColumn; ++c) {
            if (!t.header) {
                t.columns << QStringLiteral("Column%1").arg(c - a.StartColumn + 1);
                continue;
            }
            uno::Reference<table::XCell> cell = cells->getCellByPosition(c, a.StartRow);
            uno::Reference<table::XCellRange> one(cell, uno::UNO_QUERY);
            uno::Reference<sheet::XCellRangeFormula> text(one, uno::UNO_QUERY);
            t.columns << qstr(text->getFormulaArray()[0][0]);
        }
        tables << t;
    }
    if (tables.isEmpty())
        return;
    uno::Reference<table::XCellRange> block(sheet, uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XCellRangeFormula> formulas(
        block->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow),
        uno::UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<OUString>> all = formulas->getFormulaArray();
    for (sal_Int32 r = 0; r < all.getLength(); ++r) {
        for (sal_Int32 c = 0; c < all[r].getLength(); ++c) {
            const QString f = qstr(all[r][c]);
            if (!f.startsWith(u'='))
                continue;
            const QString plain = plainFormula(f, area.StartRow + r, tables);
            if (plain == f)
                continue;
            uno::Reference<table::XCell> cell =
                block->getCellByPosition(area.StartColumn + c, area.StartRow + r);
            changed << Changed{area.StartColumn + c, area.StartRow + r, f};
            cell->setFormula(ustr(plain));
        }
    }
}

PlainTableRefs::~PlainTableRefs() {
    if (changed.isEmpty())
        return;
    try {
        uno::Reference<table::XCellRange> block(sheet, uno::UNO_QUERY_THROW);
        for (const Changed &c : std::as_const(changed))
            block->getCellByPosition(c.column, c.row)->setFormula(ustr(c.formula));
    } catch (...) {
        // The source is never saved: a formula left plain changes no file.
    }
}

} // namespace PartkitLo
