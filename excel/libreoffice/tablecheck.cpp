/*
 * Checks the table parts of each worksheet in a package and returns the first fault found as text,
 * or an empty string when there is none. Sheets come from worksheetParts, and each table
 * relationship is read through the bytes callback into a Table. Table names must be unique across
 * the whole package, ignoring case. Tables on one sheet must not overlap, must have one column
 * name per column, and must lie inside the sheet's dimension. When a table has a header row, the
 * text in that row must match its column names. Shared strings are read at most once, and only
 * when some sheet has a table.
 */
#include "excel/libreoffice/tablecheck.h"

#include "excel/libreoffice/packagesheets.h"
#include "excel/libreoffice/zippackage.h"

#include <QList>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace PartkitLo {

namespace {

// An inclusive rectangle of 1-based cells, running from (row, column) to (lastRow, lastColumn).
struct Cells {
    int row = 0, column = 0, lastRow = 0, lastColumn = 0;
    // True when o lies wholly inside this rectangle, edges included.
    bool contains(const Cells &o) const {
        return o.row >= row && o.column >= column && o.lastRow <= lastRow &&
               o.lastColumn <= lastColumn;
    }
    // True when the rectangles share at least one cell; because the bounds are inclusive, A1:B2
    // and B2:C3 meet at B2.
    bool meets(const Cells &o) const {
        return o.row <= lastRow && row <= o.lastRow && o.column <= lastColumn &&
               column <= o.lastColumn;
    }
};

// "B3" -> (3, 2); nothing when it is no cell address.
std::optional<std::pair<int, int>> cellOf(QStringView a) {
    // Reads optional '$', then letters, then optional '$', then digits, and the whole string must
    // be used up.
    int i = 0, column = 0, row = 0;
    while (i < a.size() && a[i] == u'$')
        ++i;
    // Letters are read as base 26 with A as 1, so "AB" gives 1*26+2 = 28; lower case is accepted
    // through toUpper.
    for (; i < a.size() && a[i].isLetter(); ++i)
        column = column * 26 + (a[i].toUpper().unicode() - 'A' + 1);
    while (i < a.size() && a[i] == u'$')
        ++i;
    // Marks where the digits start, so a reference with no digits is caught below because digits
    // still equals i.
    const int digits = i;
    for (; i < a.size() && a[i].isDigit(); ++i)
        row = row * 10 + (a[i].unicode() - '0');
    // Rejects leftover characters, a missing row or column, and anything beyond 16384 columns or
    // 1048576 rows.
    if (i != a.size() || digits == i || column < 1 || row < 1 || column > 16384 || row > 1048576)
        return std::nullopt;
    return std::make_pair(row, column);
}

// "A1:C3" gives rows 1..3 and columns 1..3, and a single "B2" gives a 1x1 range. A reversed range
// such as "C3:A1" or an empty ref gives nothing.
std::optional<Cells> cellsOf(const QString &ref) {
    const qsizetype colon = ref.indexOf(u':');
    const auto first = cellOf(colon < 0 ? QStringView(ref) : QStringView(ref).left(colon));
    const auto last = colon < 0 ? first : cellOf(QStringView(ref).mid(colon + 1));
    if (!first || !last || last->first < first->first || last->second < first->second)
        return std::nullopt;
    return Cells{first->first, first->second, last->first, last->second};
}

// headerRows stays 1 when the table part has no headerRowCount attribute. columns keeps the
// tableColumn names in document order.
struct Table {
    QString part, name;
    Cells cells;
    int headerRows = 1;
    QStringList columns;
};

// Takes the name from displayName, falling back to name. A missing or unreadable ref is a fault,
// and so is a part that fails to parse or yields no name. fault must point to a string.
std::optional<Table> readTable(const QByteArray &part, const QByteArray &xml, QString *fault) {
    Table t;
    t.part = QString::fromUtf8(part);
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == u"table") {
            t.name = a.value(QStringLiteral("displayName")).toString();
            if (t.name.isEmpty())
                t.name = a.value(QStringLiteral("name")).toString();
            const auto cells = cellsOf(a.value(QStringLiteral("ref")).toString());
            if (!cells) {
                *fault = QStringLiteral("table part \"%1\" has no range").arg(t.part);
                return std::nullopt;
            }
            t.cells = *cells;
            // A headerRowCount that is not a number reads as 0, which later skips the header
            // check.
            if (a.hasAttribute(QStringLiteral("headerRowCount")))
                t.headerRows = a.value(QStringLiteral("headerRowCount")).toInt();
        } else if (reader.name() == u"tableColumn") {
            t.columns << a.value(QStringLiteral("name")).toString();
        }
    }
    // A part with no table element at all leaves the name empty and lands here.
    if (reader.hasError() || t.name.isEmpty()) {
        *fault = QStringLiteral("table part \"%1\" does not read").arg(t.part);
        return std::nullopt;
    }
    return t;
}

// What the cells of one row show as text (shared strings looked up), and the
// sheet's extent as its dimension gives it.
struct SheetFacts {
    std::optional<Cells> extent;
    QHash<int, QString> row; // column -> text
};

// Keeps the first dimension seen and the texts of cells in wantedRow. Reading stops at the first
// row numbered past wantedRow, so a dimension placed after that row is never seen, and the result
// relies on rows coming in ascending order.
SheetFacts readSheet(const QByteArray &xml, int wantedRow, const QStringList &shared) {
    SheetFacts f;
    QXmlStreamReader reader(xml);
    int column = 0;
    QByteArray type;
    QString text;
    bool inWanted = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes a = reader.attributes();
            if (reader.name() == u"dimension") {
                f.extent = cellsOf(a.value(QStringLiteral("ref")).toString());
            } else if (reader.name() == u"row") {
                const int r = a.value(QStringLiteral("r")).toInt();
                if (r > wantedRow)
                    break;
                // Each row element resets the flag, so only cells in wantedRow are collected.
                inWanted = r == wantedRow;
            } else if (inWanted && reader.name() == u"c") {
                const auto at = cellOf(a.value(QStringLiteral("r")));
                // A cell without a usable r gets column 0, and its text is dropped.
                column = at ? at->second : 0;
                type = a.value(QStringLiteral("t")).toUtf8();
                text.clear();
            } else if (inWanted && (reader.name() == u"v" || reader.name() == u"t")) {
                text += reader.readElementText(QXmlStreamReader::IncludeChildElements);
                if (column > 0)
                    f.row.insert(column, type == "s" ? shared.value(text.toInt()) : text);
            }
        }
    }
    return f;
}

// Builds one entry for each si in order, so cell values of type "s" index straight into the list.
// Rich-text runs are joined, and an si with no t gives an empty entry.
QStringList sharedStrings(const QByteArray &xml) {
    QStringList out;
    QXmlStreamReader reader(xml);
    QString current;
    bool inItem = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && reader.name() == u"si") {
            inItem = true;
            current.clear();
        } else if (token == QXmlStreamReader::StartElement && inItem && reader.name() == u"t") {
            current += reader.readElementText();
        } else if (token == QXmlStreamReader::StartElement && reader.name() == u"rPh") {
            reader.skipCurrentElement(); // phonetic runs are no part of the text
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"si") {
            out << current;
            inItem = false;
        }
    }
    return out;
}

// Turns a 1-based column into letters: 28 gives (27%26)=1 'B', then c=1 gives 'A', so "AB". Zero
// or a negative number gives an empty string.
QString columnName(int c) {
    QString s;
    for (; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

} // namespace

QString tableFault(const ZipPackage &zip,
                   const std::function<QByteArray(const QByteArray &name)> &bytes) {
    const QList<QByteArray> sheets = worksheetParts(zip);
    QSet<QString> names;
    std::optional<QStringList> shared;
    for (const QByteArray &sheet : sheets) {
        // For "xl/worksheets/sheet1.xml" the folder is "xl/worksheets/" and the rels part is
        // "xl/worksheets/_rels/sheet1.xml.rels". This is read from the zip as stored, not through
        // bytes.
        const qsizetype slash = sheet.lastIndexOf('/');
        const QByteArray folder = sheet.left(slash + 1);
        const QByteArray rels = zip.part(folder + "_rels/" + sheet.mid(slash + 1) + ".rels");
        if (rels.isEmpty())
            continue;
        QList<Table> tables;
        for (const auto &[type, target] : relationships(rels, folder)) {
            if (!type.endsWith(u"/table"))
                continue;
            QString fault;
            const auto table = readTable(target, bytes(target), &fault);
            // The first table part that cannot be read ends the whole check.
            if (!table)
                return fault;
            tables << *table;
        }
        if (tables.isEmpty())
            continue;
        // Loaded once for the whole package, on the first sheet that has tables.
        if (!shared)
            shared = sharedStrings(bytes("xl/sharedStrings.xml"));
        // Sorting by part path makes the table reported as the duplicate or overlapping one the
        // same whatever the order of the relationships.
        std::sort(tables.begin(), tables.end(),
                  [](const Table &a, const Table &b) { return a.part < b.part; });
        // Names and places first: a table that lands on another shows as that.
        for (qsizetype i = 0; i < tables.size(); ++i) {
            const Table &t = tables.at(i);
            const QString where = QStringLiteral("table \"%1\" (%2)").arg(t.name, t.part);
            // names spans every sheet, case-folded, so "Sales" on one sheet and "SALES" on another
            // clash.
            if (names.contains(t.name.toCaseFolded()))
                return where + QStringLiteral(": its name is taken by another table");
            names.insert(t.name.toCaseFolded());
            // Each table is checked only against earlier ones, so the later one in part order is
            // blamed.
            for (qsizetype j = 0; j < i; ++j)
                if (tables.at(j).cells.meets(t.cells))
                    return where +
                           QStringLiteral(": it overlaps table \"%1\"").arg(tables.at(j).name);
        }
        for (const Table &t : std::as_const(tables)) {
            const QString where = QStringLiteral("table \"%1\" (%2)").arg(t.name, t.part);
            // For B2:D10 the width is 3, so exactly three tableColumn names are needed.
            const int width = t.cells.lastColumn - t.cells.column + 1;
            if (t.columns.size() != width)
                return where + QStringLiteral(": %1 column names for %2 columns")
                                   .arg(t.columns.size())
                                   .arg(width);
            // The sheet is read again for every table, each time for that table's first row.
            const SheetFacts facts = readSheet(bytes(sheet), t.cells.row, *shared);
            // A sheet without a readable dimension also fails this check.
            if (!facts.extent || !facts.extent->contains(t.cells))
                return where + QStringLiteral(": its range reaches past the sheet's cells");
            // Only the first row is compared, even when headerRows is more than 1.
            if (t.headerRows == 0)
                continue;
            for (int c = 0; c < width; ++c) {
                // A missing cell reads as empty, so it matches only an empty column name.
                const QString shown = facts.row.value(t.cells.column + c);
                if (shown != t.columns.at(c))
                    return where + QStringLiteral(": header cell %1%2 holds \"%3\", the column "
                                                  "is named \"%4\"")
                                       .arg(columnName(t.cells.column + c))
                                       .arg(t.cells.row)
                                       .arg(shown, t.columns.at(c));
            }
        }
    }
    return QString();
}

} // namespace PartkitLo
