/*
 * Carries the named ranges and the links to other sheets that copied formulas use from a source
 * document into a target document. The CopiedNames constructor reads the copied formulas and keeps
 * each name they use, local or global, with its content; it also records which names the target
 * already holds. settle then removes the names the target gained since the object was built that
 * match a used name, picks a free or equal name in the target, and rewrites the formulas. So the
 * object is built before the copy and settled after it. References to other sheets become links to
 * the source file, and cacheLinkedCells fills the target's link cache with their numbers and
 * records numbers and texts in LinkedCells.
 */
#include "excel/libreoffice/copiednames.h"

#include "excel/libreoffice/uno.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XExternalDocLink.hpp>
#include <com/sun/star/sheet/XExternalDocLinks.hpp>
#include <com/sun/star/sheet/XExternalSheetCache.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/XCell.hpp>

#include <QLocale>
#include <QRegularExpression>

#include <array>

using namespace css;

namespace PartkitLo {

// Reads the NamedRanges property, which both a document and a sheet can carry; the reference is
// empty when the owner has no property set.
uno::Reference<sheet::XNamedRanges> namesOf(const uno::Reference<uno::XInterface> &owner) {
    uno::Reference<beans::XPropertySet> props(owner, uno::UNO_QUERY);
    uno::Reference<sheet::XNamedRanges> names;
    if (props.is())
        props->getPropertyValue(OUString("NamedRanges")) >>= names;
    return names;
}

namespace {

// A sheet's cells linked by a name: more are not cached, the link still works.
constexpr qint64 cacheLimit = 100000;

// Lower case, because names are matched without regard to case; an empty set when names is null.
QSet<QString> lowerNames(const uno::Reference<sheet::XNamedRanges> &names) {
    QSet<QString> set;
    if (!names.is())
        return set;
    for (const OUString &n : names->getElementNames())
        set.insert(qstr(n).toLower());
    return set;
}

// Throws when the name is missing or is not a named range.
QString contentOf(const uno::Reference<sheet::XNamedRanges> &names, const QString &name) {
    uno::Reference<sheet::XNamedRange> range(names->getByName(ustr(name)), uno::UNO_QUERY_THROW);
    return qstr(range->getContent());
}

// Where the texts, quoted names and quoted file names of a formula end.
qsizetype skipQuoted(const QString &s, qsizetype i) {
    // A doubled quote stands for one quote and does not end the text. For 'a''b'+1 from 0 this
    // returns 6, the index just past the closing quote; text with no closing quote runs to the end
    // of s.
    const QChar quote = s[i];
    for (++i; i < s.size(); ++i) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote)
                ++i;
            else
                return i + 1;
        }
    }
    return i;
}

bool startsName(QChar c) {
    return c.isLetter() || c == u'_' || c == u'\\';
}
bool inName(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\';
}

// It's becomes 'It''s'; unquoted below turns it back.
QString quotedSheet(const QString &name) {
    return u'\'' + QString(name).replace(u'\'', QStringLiteral("''")) + u'\'';
}

QString unquoted(const QString &name) {
    if (name.startsWith(u'\'') && name.endsWith(u'\'') && name.size() >= 2)
        return name.mid(1, name.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return name;
}

// Reads letters as base 26 with digits 1 to 26. For "AB", n = 1*26 + 2 = 28, so the column from 0
// is 27.
int columnOf(const QString &letters) {
    int n = 0;
    for (const QChar c : letters)
        n = n * 26 + (c.toUpper().unicode() - 'A' + 1);
    return n - 1;
}

// The inverse of columnOf. For column 27, n = 28 gives 'B', then n = 1 gives 'A', so row 0 becomes
// "AB1".
QByteArray a1(int column, int row) {
    QByteArray letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(char('A' + (n - 1) % 26));
    return letters + QByteArray::number(row + 1);
}

// The numbers and texts that the cells from (left, top) show, as a package
// caches them; empty cells and errors are left to the engine.
void keepLinked(const uno::Sequence<uno::Sequence<uno::Any>> &values, int left, int top,
                QHash<QByteArray, KeptResult> *cells) {
    // Numbers are kept as "n" in their shortest round-trip text and non-empty texts as "str",
    // keyed by their A1 address. A second write to the same cell replaces the first.
    for (sal_Int32 y = 0; y < values.getLength(); ++y) {
        for (sal_Int32 x = 0; x < values[y].getLength(); ++x) {
            const uno::Any &v = values[y][x];
            if (v.getValueTypeClass() == uno::TypeClass_DOUBLE)
                cells->insert(
                    a1(left + x, top + y),
                    {"n", QString::number(v.get<double>(), 'g', QLocale::FloatingPointShortest)
                              .toUtf8()});
            else if (v.getValueTypeClass() == uno::TypeClass_STRING && !v.get<OUString>().isEmpty())
                cells->insert(a1(left + x, top + y), {"str", qstr(v.get<OUString>()).toUtf8()});
        }
    }
}

} // namespace

void cacheLinkedCells(const uno::Reference<sheet::XSpreadsheetDocument> &source,
                      const uno::Reference<sheet::XSpreadsheetDocument> &target, const QString &url,
                      const QString &sheetName, int left, int top, int right, int bottom,
                      LinkedCells *linked) {
    // An empty or inverted box is skipped, and so is one over cacheLimit cells. For example, 1000
    // columns by 101 rows makes 101000 cells and is not cached.
    if (right < left || bottom < top || qint64(right - left + 1) * (bottom - top + 1) > cacheLimit)
        return;
    uno::Reference<container::XNameAccess> sheets(source->getSheets(), uno::UNO_QUERY_THROW);
    if (!sheets->hasByName(ustr(sheetName)))
        return;
    uno::Reference<sheet::XSpreadsheet> from(sheets->getByName(ustr(sheetName)),
                                             uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XCellRangeData> data(
        from->getCellRangeByPosition(left, top, right, bottom), uno::UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<uno::Any>> values = data->getDataArray();
    // LinkedCells is filled before the text check below, so it keeps texts even when the target's
    // cache is left alone.
    if (linked)
        keepLinked(values, left, top, &linked->files[url][sheetName]);
    // A cache that holds texts makes the engine show the linked texts as 0 and
    // write them empty: such cells are left to the engine's own link.
    for (const uno::Sequence<uno::Any> &row : values)
        for (const uno::Any &v : row)
            if (v.getValueTypeClass() == uno::TypeClass_STRING && !v.get<OUString>().isEmpty())
                return;
    uno::Reference<beans::XPropertySet> props(target, uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XExternalDocLinks> links;
    props->getPropertyValue(OUString("ExternalDocLinks")) >>= links;
    if (!links.is())
        return;
    const uno::Reference<sheet::XExternalDocLink> link = links->addDocLink(ustr(url));
    const uno::Reference<sheet::XExternalSheetCache> cache =
        link->addSheetCache(ustr(sheetName), false);
    // Only numbers go into the target's link cache; empty cells stay unset.
    for (sal_Int32 y = 0; y < values.getLength(); ++y)
        for (sal_Int32 x = 0; x < values[y].getLength(); ++x)
            if (values[y][x].getValueTypeClass() == uno::TypeClass_DOUBLE)
                cache->setCellValue(left + x, top + y, values[y][x]);
}

// Collects, over the block's formulas, the references that link to the source file's own URL. Each
// sheet's references grow one box, and each box is read and cached once. Returns how many such
// references were found.
int cacheLinkedCells(const uno::Reference<sheet::XSpreadsheetDocument> &source,
                     const uno::Reference<sheet::XSpreadsheetDocument> &target,
                     const uno::Reference<sheet::XSpreadsheet> &dest,
                     const table::CellRangeAddress &area, LinkedCells *linked) {
    // Capture 1 is the file name, 2 the sheet, 3 and 4 the first cell's letters and row, and 5 and
    // 6 the second cell's.
    static const QRegularExpression link(QStringLiteral(
        R"('((?:[^']|'')+)'#\$?('(?:[^']|'')+'|[^\W\d]\w*)\.\$?([A-Za-z]{1,3})\$?([0-9]+)(?::(?:\$?(?:'(?:[^']|'')+'|[^\W\d]\w*)\.)?\$?([A-Za-z]{1,3})\$?([0-9]+))?)"));
    const uno::Reference<table::XCellRange> block =
        dest->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow);
    // Most blocks hold no formula: one query tells.
    uno::Reference<sheet::XCellRangesQuery> query(block, uno::UNO_QUERY_THROW);
    const uno::Reference<sheet::XSheetCellRanges> formulas =
        query->queryContentCells(sheet::CellFlags::FORMULA);
    if (!formulas.is() || formulas->getCount() == 0)
        return 0;
    uno::Reference<frame::XModel> model(source, uno::UNO_QUERY_THROW);
    const QString url = qstr(model->getURL());
    // A source with no URL cannot be named by any link.
    if (url.isEmpty())
        return 0;
    uno::Reference<sheet::XCellRangeFormula> range(block, uno::UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<OUString>> texts = range->getFormulaArray();
    // Each sheet's linked cells, as the box that holds them all.
    QHash<QString, std::array<int, 4>> boxes;
    int found = 0;
    for (const uno::Sequence<OUString> &row : texts) {
        for (const OUString &cell : row) {
            // A cheap filter: a link to a file's sheet always carries '#$ right after the quoted
            // file name.
            if (!cell.startsWith("=") || cell.indexOf("'#$") < 0)
                continue;
            const QString formula = qstr(cell);
            for (auto it = link.globalMatch(formula); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                if (unquoted(u'\'' + m.captured(1) + u'\'') != url)
                    continue;
                // Rows in the text count from 1. For 'u'#$S.B2:A5, l = 1, t = 1, r = 0 and b = 4,
                // and the box takes min and max: 0, 1, 1, 4.
                const int l = columnOf(m.captured(3)), t = m.captured(4).toInt() - 1;
                const int r = m.captured(5).isEmpty() ? l : columnOf(m.captured(5));
                const int b = m.captured(6).isEmpty() ? t : m.captured(6).toInt() - 1;
                const QString sheet = unquoted(m.captured(2));
                auto box = boxes.find(sheet);
                if (box == boxes.end())
                    boxes.insert(sheet, {qMin(l, r), qMin(t, b), qMax(l, r), qMax(t, b)});
                else
                    *box = {qMin((*box)[0], qMin(l, r)), qMin((*box)[1], qMin(t, b)),
                            qMax((*box)[2], qMax(l, r)), qMax((*box)[3], qMax(t, b))};
                ++found;
            }
        }
    }
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it)
        cacheLinkedCells(source, target, url, it.key(), it.value()[0], it.value()[1], it.value()[2],
                         it.value()[3], linked);
    return found;
}

// Maps each name whose content links exactly one distinct file to that file. Names that link none
// or several files are left out.
QHash<QString, QString> namesLinkingFiles(const uno::Reference<sheet::XSpreadsheetDocument> &doc) {
    static const QRegularExpression file(QStringLiteral(R"('((?:[^']|'')+)'#\$)"));
    QHash<QString, QString> linking;
    const uno::Reference<sheet::XNamedRanges> names = namesOf(doc);
    if (!names.is())
        return linking;
    for (const OUString &n : names->getElementNames()) {
        const QString content = contentOf(names, qstr(n));
        QSet<QString> urls;
        for (auto it = file.globalMatch(content); it.hasNext();)
            urls.insert(unquoted(u'\'' + it.next().captured(1) + u'\''));
        if (urls.size() == 1)
            linking.insert(qstr(n), *urls.cbegin());
    }
    return linking;
}

// Returns each possible name with its position in the formula; settle replaces names in place at
// these positions. Quoted texts and names are skipped whole. Cell addresses such as A1 also come
// through, and only matching them against known names keeps them out.
QList<std::pair<qsizetype, QString>> nameTokens(const QString &formula) {
    QList<std::pair<qsizetype, QString>> tokens;
    qsizetype i = 0;
    while (i < formula.size()) {
        const QChar c = formula[i];
        if (c == u'"' || c == u'\'') {
            i = skipQuoted(formula, i);
            continue;
        }
        if (!startsName(c)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < formula.size() && inName(formula[i]))
            ++i;
        const QChar before = start > 0 ? formula[start - 1] : QChar();
        // For "=SUM(Rate*$Sheet1.A1)", SUM is dropped before '(' and Sheet1 after '$'; Rate and A1
        // remain.
        const QChar after = i < formula.size() ? formula[i] : QChar();
        // A sheet ($S.A1), a file's sheet (#$S) or a function call is no name.
        if (before == u'$' || before == u'#' || before.isDigit() || after == u'(')
            continue;
        tokens.append({start, formula.mid(start, i - start)});
    }
    return tokens;
}

CopiedNames::CopiedNames(const uno::Reference<sheet::XSpreadsheetDocument> &source_,
                         const uno::Reference<sheet::XSpreadsheet> &origin_,
                         const uno::Reference<sheet::XSpreadsheet> &formulas,
                         const table::CellRangeAddress &area,
                         const uno::Reference<sheet::XSpreadsheetDocument> &target_,
                         const uno::Reference<sheet::XSpreadsheet> &to, LinkedCells *linked_)
    : source(source_)
    , origin(origin_)
    , target(target_)
    , linked(linked_) {
    const uno::Reference<sheet::XNamedRanges> globals = namesOf(source);
    const uno::Reference<sheet::XNamedRanges> locals = namesOf(origin);
    const bool anyGlobal = globals.is() && globals->hasElements();
    const bool anyLocal = locals.is() && locals->hasElements();
    // With no name in either source scope, uses stays empty and settle returns 0.
    if (!anyGlobal && !anyLocal)
        return;
    const QSet<QString> globalNames = lowerNames(globals);
    const QSet<QString> localNames = lowerNames(locals);
    uno::Reference<sheet::XCellRangeFormula> range(
        formulas->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn,
                                         area.EndRow),
        uno::UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<OUString>> texts = range->getFormulaArray();
    // Local names are added after global ones, so for a key held in both scopes the local spelling
    // is the one looked up.
    QHash<QString, QString> spelled; // lower case -> as the source spells it
    for (const OUString &n : globals->getElementNames())
        spelled.insert(qstr(n).toLower(), qstr(n));
    if (anyLocal)
        for (const OUString &n : locals->getElementNames())
            spelled.insert(qstr(n).toLower(), qstr(n));
    for (const uno::Sequence<OUString> &row : texts) {
        for (const OUString &cell : row) {
            if (!cell.startsWith("="))
                continue;
            for (const auto &[at, token] : nameTokens(qstr(cell))) {
                const QString key = token.toLower();
                // The first formula that uses a name decides its scope and content; later uses do
                // not read it again.
                if (uses.contains(key))
                    continue;
                // A sheet's own name hides the workbook's.
                if (localNames.contains(key))
                    uses.insert(key, {contentOf(locals, spelled.value(key)), true});
                else if (globalNames.contains(key))
                    uses.insert(key, {contentOf(globals, spelled.value(key)), false});
            }
        }
    }
    if (uses.isEmpty())
        return;
    // These fields are needed only by settle's rewriting, so they are filled only when some name
    // is used.
    uno::Reference<container::XNamed> named(origin, uno::UNO_QUERY_THROW);
    originName = qstr(named->getName());
    uno::Reference<frame::XModel> model(source, uno::UNO_QUERY_THROW);
    sourceUrl = qstr(model->getURL());
    // Recorded now, so that settle can tell the target's own names from those that appeared later.
    targetGlobals = lowerNames(namesOf(target));
    targetLocals = lowerNames(namesOf(to));
}

// The source's content in the target's terms: each reference to a sheet of
// the source links to the source file, whose cells are cached in the target,
// or stays on the copied sheet.
QString CopiedNames::targetContent(const QString &content, const QString &copiedSheet) {
    // \G anchors the match at i. Capture 1 is the sheet, 2 the first cell (3 and 4 its letters and
    // row), and 5 the second cell (6 and 7 likewise).
    static const QRegularExpression reference(QStringLiteral(
        R"(\G\$?('(?:[^']|'')+'|[^\W\d][\w]*)\.(\$?([A-Za-z]{1,3})\$?([0-9]+))(?::(?:\$?(?:'(?:[^']|'')+'|[^\W\d][\w]*)\.)?(\$?([A-Za-z]{1,3})\$?([0-9]+)))?)"));
    QString out;
    qsizetype i = 0;
    while (i < content.size()) {
        const QChar c = content[i];
        const QChar before = i > 0 ? content[i - 1] : QChar();
        // No match is tried right after '#', a letter, a digit or '_'. So the sheet of a link to a
        // file, and text inside a longer word, are never taken as a reference.
        const QRegularExpressionMatch m =
            before == u'#' || before.isLetterOrNumber() || before == u'_'
                ? QRegularExpressionMatch()
                : reference.match(content, i, QRegularExpression::NormalMatch,
                                  QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) {
            // Texts and file names pass as they are.
            const qsizetype end = c == u'"' || c == u'\'' ? skipQuoted(content, i) : i + 1;
            out += content.mid(i, end - i);
            i = end;
            continue;
        }
        const QString sheetName = unquoted(m.captured(1));
        const QString first = m.captured(2);
        const QString second = m.captured(5);
        const QString cells = second.isEmpty() ? first : first + u':' + second;
        // With copiedSheet "Data_2" and origin "Data", $Data.$A$1:$B$3 becomes
        // $'Data_2'.$A$1:$B$3. Any other sheet, say Prices.A1 in source u, becomes
        // 'u'#$'Prices'.A1, and its cells are cached.
        if (!copiedSheet.isEmpty() && sheetName == originName) {
            out += u'$' + quotedSheet(copiedSheet) + u'.' + cells;
        } else {
            out += u'\'' + QString(sourceUrl).replace(u'\'', QStringLiteral("''")) +
                   QStringLiteral("'#$") + quotedSheet(sheetName) + u'.' + cells;
            cacheLinkedCells(source, target, sourceUrl, sheetName, columnOf(m.captured(3)),
                             m.captured(4).toInt() - 1,
                             second.isEmpty() ? columnOf(m.captured(3)) : columnOf(m.captured(6)),
                             (second.isEmpty() ? m.captured(4) : m.captured(7)).toInt() - 1,
                             linked);
        }
        i = m.capturedEnd();
    }
    return out;
}

// The source's name when the target does not hold it or holds it with the
// same meaning, else the first free name_2, name_3, ...
QString CopiedNames::chooseName(const QString &name, const QString &content) {
    // The content is added under a scratch name and read back, so it is compared in the target's
    // own spelling; the scratch name is then removed.
    const uno::Reference<sheet::XNamedRanges> names = namesOf(target);
    // The content as the target spells it, to compare with what it holds.
    const OUString probe = ustr(QStringLiteral("partkit_probe_%1").arg(name));
    names->addNewByName(probe, ustr(content), table::CellAddress(), 0);
    const QString spelled = contentOf(names, qstr(probe));
    names->removeByName(probe);
    // Tries name, then name_2, name_3 and so on. A free candidate is added and remembered; one
    // that already holds the same content is reused.
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1_%2").arg(name).arg(n);
        const QString key = candidate.toLower();
        // A name local to the destination sheet would hide a global one of the same name there, so
        // it is passed over.
        if (targetLocals.contains(key))
            continue;
        if (!names->hasByName(ustr(candidate))) {
            names->addNewByName(ustr(candidate), ustr(spelled), table::CellAddress(), 0);
            targetGlobals.insert(key);
            return candidate;
        }
        if (contentOf(names, candidate) == spelled)
            return candidate;
    }
}

// Returns how many cells were rewritten. The formulas are read once, before any name is removed.
int CopiedNames::settle(const uno::Reference<sheet::XSpreadsheet> &dest,
                        const table::CellRangeAddress &area, const QString &copiedSheet) {
    if (uses.isEmpty())
        return 0;
    uno::Reference<sheet::XCellRangeFormula> range(
        dest->getCellRangeByPosition(area.StartColumn, area.StartRow, area.EndColumn, area.EndRow),
        uno::UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<OUString>> texts = range->getFormulaArray();
    // The names that the engine made for the copy go: the copy gets its own.
    const uno::Reference<sheet::XNamedRanges> globals = namesOf(target);
    for (const OUString &n : globals->getElementNames())
        if (const QString key = qstr(n).toLower();
            uses.contains(key) && !targetGlobals.contains(key))
            globals->removeByName(n);
    if (const uno::Reference<sheet::XNamedRanges> locals = namesOf(dest); locals.is())
        for (const OUString &n : locals->getElementNames())
            if (const QString key = qstr(n).toLower();
                uses.contains(key) && !targetLocals.contains(key))
                locals->removeByName(n);
    int mended = 0;
    for (sal_Int32 y = 0; y < texts.getLength(); ++y) {
        for (sal_Int32 x = 0; x < texts[y].getLength(); ++x) {
            QString formula = qstr(texts[y][x]);
            if (!formula.startsWith(u'='))
                continue;
            const auto tokens = nameTokens(formula);
            bool touched = false;
            // Tokens are replaced from last to first, because a new name may differ in length. In
            // =Rate*Rate the tokens sit at 1 and 6; replacing at 6 first leaves position 1 valid.
            for (auto t = tokens.crbegin(); t != tokens.crend(); ++t) {
                const QString key = t->second.toLower();
                const auto use = uses.constFind(key);
                if (use == uses.cend())
                    continue;
                // chosen keeps each name's pick, so each name is chosen and added to the target at
                // most once per object.
                QString &name = chosen[key];
                if (name.isEmpty())
                    name = chooseName(t->second, targetContent(use->content, copiedSheet));
                formula.replace(t->first, t->second.size(), name);
                touched = true;
            }
            if (!touched)
                continue;
            // Only formulas that changed are written back.
            dest->getCellByPosition(area.StartColumn + x, area.StartRow + y)
                ->setFormula(ustr(formula));
            ++mended;
        }
    }
    return mended;
}

} // namespace PartkitLo
