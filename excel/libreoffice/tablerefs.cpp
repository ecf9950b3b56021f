/*
 * Rewrites the table references in a formula's text, as the engine's API writes it, into plain
 * cell references or into marks. copyFormula scans the text word by word and passes string
 * literals over whole. It takes a word as a table when the word matches a name in tables, without
 * case, and is no sheet name or function. readSpecifier splits the bracketed text after that word
 * into items, and plainReference turns the items into a range. When any reference cannot be read
 * or placed, the formula comes back as it was, and the entries that call added to refs are
 * dropped.
 */
#include "excel/libreoffice/tablerefs.h"

#include <optional>

namespace PartkitLo {

namespace {

// Columns count from 0 and are made 1-based for a bijective base 26: each step takes (c - 1) % 26
// as the last letter and (c - 1) / 26 as the rest. Column 27 gives c = 28, which yields B, then c
// = 1 yields A, so "AB".
QString columnLetters(int c) {
    QString s;
    for (++c; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

// Relative, without $: row 4, column 2 gives "C5".
QString cellText(int row, int column) {
    return columnLetters(column) + QString::number(row + 1);
}

// One bracketed item: "[#This Row]", "[Amount]", with ' escaping [ ] # '.
struct Item {
    // Also true for the ":" item that readSpecifier puts between the two ends of a column range.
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
            // A quote takes the next character as text, so an escaped bracket neither opens nor
            // closes an item; a quote as the last character is kept as it is.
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
    // Items apart by ";" or "," are listed, ":" puts a range marker between its ends, and spaces
    // round a separator are skipped: "[[#This Row];[Amount]]" gives two items.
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
    // On any failure at stays where it was; on success it is past the closing bracket.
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
    // Rows come from the special items, or are the data rows when there is none; columns come from
    // at most two named columns, or are the table's full width. Take a table at row 0, column 1,
    // lastRow 10, lastColumn 3, with a header and columns Id, Amount, Date: "[@Amount]" in row 4
    // gives rows 4 to 4 and column 2, so "C5".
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
            // Several specials join into the smallest row span that covers them:
            // "[[#Headers],[#Data]]" runs from the header row to the last row.
            firstRow = firstRow < 0 ? from : qMin(firstRow, from);
            lastRow = qMax(lastRow, to);
            continue;
        }
        // Names match without case; when two columns match, the last one counts.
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
        // A union of two columns, or more than two columns, is no single rectangle.
        if (columns.size() > 2 || (columns.size() == 2 && !range))
            return std::nullopt;
        // Either order spans alike: "[[Date]:[Id]]" covers Id to Date.
        firstColumn = qMin(columns.first(), columns.last());
        lastColumn = qMax(columns.first(), columns.last());
    }
    QString out = cellText(firstRow, firstColumn);
    if (lastRow != firstRow || lastColumn != firstColumn)
        out += u':' + cellText(lastRow, lastColumn);
    // The sheet is named absolutely, with its quotes doubled: sheet "Q1's" gives "$'Q1''s'.C5".
    if (!t.sheet.isEmpty()) {
        QString quoted = t.sheet;
        quoted.replace(u'\'', QStringLiteral("''"));
        out = QStringLiteral("$'%1'.").arg(quoted) + out;
    }
    return out;
}

// Cell addresses such as "A1" are words too, and they stay as they are unless a table bears that
// name.
bool nameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\';
}

} // namespace

// With no carried tables and no list, every table reference becomes plain.
QString plainFormula(const QString &formula, int row, const QList<TableShape> &tables) {
    return copyFormula(formula, row, tables, {}, nullptr);
}

// The mark is a quoted string literal holding the index, so copyFormula and the engine's copy both
// pass it over unchanged.
QString tableMark(qsizetype index) {
    return QStringLiteral("\"\u2045partkit-table:%1\u2046\"").arg(index);
}

QString copyFormula(const QString &formula, int row, const QList<TableShape> &tables,
                    const QList<bool> &carried, QList<CarriedRef> *refs) {
    // The size of refs on entry, so that a failure trims only this call's entries.
    const qsizetype known = refs ? refs->size() : 0;
    const auto unread = [&] {
        if (refs)
            refs->resize(known);
        return formula;
    };
    QString out;
    bool any = false;
    qsizetype i = 0;
    while (i < formula.size()) {
        const QChar ch = formula[i];
        // An unclosed literal runs to the end; a doubled quote inside one ends a literal and
        // starts another, and both are copied as they stand.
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
        qsizetype index = -1;
        for (qsizetype k = 0; k < tables.size(); ++k)
            if (tables.at(k).name.compare(word, Qt::CaseInsensitive) == 0)
                table = &tables.at(k), index = k;
        // A quoted sheet name, or a function, is no table.
        const bool quoted =
            (i > 0 && (formula[i - 1] == u'\'' || formula[i - 1] == u'$')) ||
            (end < formula.size() && (formula[end] == u'\'' || formula[end] == u'('));
        // A word after ' or $, or before ' or (, is copied as it is.
        if (!table || quoted) {
            out += word;
            i = end;
            continue;
        }
        qsizetype at = end;
        QList<Item> items;
        // Without a bracket the items stay empty: the bare table name means its data rows.
        if (at < formula.size() && formula[at] == u'[') {
            const auto read = readSpecifier(formula, at);
            if (!read)
                return unread();
            items = *read;
        }
        const auto plain = plainReference(*table, items, row);
        if (!plain)
            return unread();
        // carried.value gives false for an index past its end. The mark's number is the new
        // entry's position in refs, and rest keeps the specifier text, e.g. "[@Amount]", for the
        // landing.
        if (refs && carried.value(index)) {
            out += tableMark(refs->size());
            refs->append(CarriedRef{int(index), formula.mid(end, at - end)});
        } else {
            out += *plain;
        }
        any = true;
        i = at;
    }
    // When no table reference was found, the input text itself is returned.
    return any ? out : formula;
}

} // namespace PartkitLo
