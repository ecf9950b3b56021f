// Formulas that use defined names and links to other sheets, split and joined
// on the real server into xlsx and xls: each output shows what its source
// shows. The outputs are read by copiedrefs.py (openpyxl and the package's
// XML for xlsx, xlrd for xls; an xls's formula texts through a plain save of
// it as xlsx on the server, as no reader here decodes them).

#include "splittesthelpers.h"

#include "excel/excel.h"
#include "join/exceljointask.h"
#include "platform/com.h"
#include "tasks/filetasksign.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace SplitTest;

namespace {

// What an output must show, one check a line:
//   "S!B9 = 1"        the cell of sheet S (* the first sheet) shows 1
//   "S!B9 f~ Rate_"   its formula holds the text; "f!~" it does not
//   "link G!A2 = 2002" a link part caches the linked cell with that value
//   "cached G!A2 = 2002" the same in an xlsx as written (not a resave of it)
//   "name Rate = 0.5 rate-a.xlsx" the link of that name in an xlsx names
//                     that source, from the output's folder, and caches the
//                     value of the name's first cell
//   "link !~ partkit" no link part names such a sheet
//   "names = 2"       the output defines that many names
//   "away S!B9 = 1"   the cell shows 1 once the server computes it again
//                     from a copy of an xlsx without its formulas' results,
//                     in a folder without the source: what its links cache
using Checks = QStringList;

} // namespace

class tst_CopiedRefs : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    QString fixtures;
    int folders = 0;

    // The file read for formula texts: an xls saved once more as xlsx by the server.
    QString formulaFile(const QString &file) {
        if (!file.endsWith(QLatin1String(".xls")))
            return file;
        return reopened(file, file + QStringLiteral(".xlsx"));
    }

    // The file opened on the server and saved as the xlsx to.
    static QString reopened(const QString &file, const QString &to) {
        return convert({file}, QString(), to).isEmpty() ? to : QString();
    }

    static QJsonObject read(const QStringList &files) {
        bool ok = false;
        const QByteArray out =
            runPython(QStringList{scriptPath("copiedrefs.py"), "read"} + files, &ok);
        return ok ? QJsonDocument::fromJson(out).object() : QJsonObject();
    }

    static QJsonObject sheetOf(const QJsonObject &view, const QString &name) {
        const QJsonObject sheets = view.value("sheets").toObject();
        if (name == u'*')
            return sheets.isEmpty() ? QJsonObject() : sheets.begin()->toObject();
        return sheets.value(name).toObject();
    }

    static QString text(const QJsonValue &v) {
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', 12);
        return v.toVariant().toString();
    }

    // An xlsx without its formulas' results, alone in a folder, as the server
    // computes it again.
    QString awayFile(const QString &file) {
        const QString folder = temp.filePath(QStringLiteral("away%1").arg(++folders));
        QDir().mkpath(folder);
        const QString copy =
            QDir(folder).filePath(QStringLiteral("bare.") + QFileInfo(file).suffix());
        bool ok = false;
        runPython({scriptPath("copiedrefs.py"), "away", file, copy}, &ok);
        return ok ? reopened(copy, QDir(folder).filePath(QStringLiteral("computed.xlsx")))
                  : QString();
    }

    static bool sameValue(const QJsonValue &v, const QString &want) {
        bool number = false;
        const double n = want.toDouble(&number);
        if (v.isDouble())
            return number && qAbs(v.toDouble() - n) < 1e-9;
        if (number && v.isString()) {
            bool ok = false;
            const double d = v.toString().toDouble(&ok);
            return ok && qAbs(d - n) < 1e-9;
        }
        return text(v) == want;
    }

    // The problems of one output against its checks.
    QStringList check(const QString &file, const Checks &checks) {
        if (!QFileInfo::exists(file))
            return {QStringLiteral("%1 was not written").arg(QFileInfo(file).fileName())};
        const QString formulas = formulaFile(file);
        if (formulas.isEmpty())
            return {QStringLiteral("%1 does not open on the server").arg(file)};
        const QJsonObject views =
            read(QStringList{file} + (formulas != file ? QStringList{formulas} : QStringList{}));
        const QJsonObject shown = views.value(file).toObject();
        const QJsonObject written = views.value(formulas).toObject();
        if (shown.isEmpty() || shown.contains("error") || written.contains("error"))
            return {QStringLiteral("%1 is not read: %2")
                        .arg(file,
                             shown.value("error").toString() + written.value("error").toString())};
        QJsonObject computed;
        for (const QString &c : checks) {
            if (!c.startsWith(QLatin1String("away ")))
                continue;
            const QString again = file.endsWith(QLatin1String(".xls")) ? QString() : awayFile(file);
            computed =
                again.isEmpty() ? QJsonObject() : read(QStringList{again}).value(again).toObject();
            if (computed.isEmpty() || computed.contains("error"))
                return {QStringLiteral("%1 does not open again without its results").arg(file)};
            break;
        }
        QStringList problems;
        for (const QString &line : checks) {
            const bool away = line.startsWith(QLatin1String("away "));
            const QString c = away ? line.mid(5) : line;
            const QStringList words = c.split(u' ');
            const QString what = words.value(0), op = words.value(1);
            const QString want = words.mid(2).join(u' ');
            if (what == QLatin1String("names")) {
                if (QString::number(shown.value("names").toObject().size()) != want)
                    problems << QStringLiteral("%1: %2 names, not %3")
                                    .arg(line)
                                    .arg(shown.value("names").toObject().size())
                                    .arg(want);
                continue;
            }
            if (what == QLatin1String("name")) {
                const QJsonObject link =
                    shown.value("linkedNames").toObject().value(words.value(1)).toObject();
                const QString from = link.value("file").toString();
                if (QDir::cleanPath(from) != QDir::cleanPath(source(words.last())) ||
                    !sameValue(link.value("value"), words.mid(3, words.size() - 4).join(u' ')))
                    problems << QStringLiteral("%1: links \"%2\", caches \"%3\"")
                                    .arg(line, from, link.value("value").toString());
                continue;
            }
            if (what == QLatin1String("link") || what == QLatin1String("cached")) {
                const QJsonArray links = written.value("links").toArray();
                if (op == QLatin1String("!~")) {
                    for (const QJsonValue &l : links)
                        for (const QJsonValue &s : l.toObject().value("sheets").toArray())
                            if (s.toString().contains(want))
                                problems << QStringLiteral("%1: names %2").arg(line, s.toString());
                    continue;
                }
                const QString at = words.value(1);
                const QString sheet = at.section(u'!', 0, 0), cell = at.section(u'!', 1);
                QStringList cachedAs;
                bool found = false;
                for (const QJsonValue &l : links) {
                    const QJsonObject cached = l.toObject().value("cells").toObject();
                    const QJsonValue v = cached.value(sheet).toObject().value(cell);
                    if (!v.isString())
                        continue;
                    cachedAs << v.toString();
                    found |= sameValue(v, words.mid(3).join(u' '));
                }
                if (!found)
                    problems
                        << QStringLiteral("%1: cached as \"%2\"").arg(line, cachedAs.join(u','));
                continue;
            }
            const QString sheet = what.section(u'!', 0, 0), cell = what.section(u'!', 1);
            const QJsonObject entry = sheetOf(away                  ? computed
                                              : op.startsWith(u'f') ? written
                                                                    : shown,
                                              sheet)
                                          .value(cell)
                                          .toObject();
            if (op == QLatin1String("=")) {
                const QJsonValue v = entry.value("v");
                // A number only where a number is due: a text read as 0 is wrong.
                bool number = false;
                const double wanted = want.toDouble(&number);
                const bool same =
                    v.isDouble() && number ? qAbs(v.toDouble() - wanted) < 1e-9 : text(v) == want;
                if (!same)
                    problems << QStringLiteral("%1: shows %2").arg(line, text(v));
            } else {
                const QString f = entry.value("f").toString();
                const bool holds = f.contains(want, Qt::CaseInsensitive);
                if (f.isEmpty() || holds != (op == QLatin1String("f~")))
                    problems << QStringLiteral("%1: the formula is \"%2\"").arg(line, f);
            }
        }
        return problems;
    }

    QString source(const QString &name) const { return QDir(fixtures).filePath(name); }

    // The engine shows an xls file's stored results as they are, never
    // computing them on opening, and writes no cell that a name links into
    // its link records: those checks are for xlsx.
    static Checks forFormat(Checks checks, const QString &suffix) {
        if (suffix == QLatin1String("xls"))
            checks.removeIf([](const QString &c) {
                return c.startsWith(QLatin1String("away ")) ||
                       c.startsWith(QLatin1String("cached ")) ||
                       c.startsWith(QLatin1String("name "));
            });
        return checks;
    }

private slots:
    void initTestCase() {
        installLog();
        registerMetaTypes();
        QVERIFY(temp.isValid());
        fixtures = temp.filePath(QStringLiteral("fixtures"));
        bool ok = false;
        runPython({scriptPath("copiedrefs.py"), "make", fixtures}, &ok);
        QVERIFY(ok);
        QCOMPARE(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
        // The same workbooks in the old format, saved whole by the server.
        // Saved as xls by LibreOffice's own converter, with the results it stores
        // (tests/data/SOURCES.md): the program's own save is what is tested.
        for (const char *name : {"texts", "names"})
            QVERIFY(QFile::copy(testData(QStringLiteral("made/%1.xls").arg(QLatin1String(name))),
                                source(QLatin1String(name) + QStringLiteral(".xls"))));
        for (const char *name : {"edge", "local", "rate-a", "rate-b", "ranges"}) {
            const QString xlsx = source(QLatin1String(name) + QStringLiteral(".xlsx"));
            QCOMPARE(
                convert({xlsx}, QString(), source(QLatin1String(name) + QStringLiteral(".xls"))),
                QStringList());
            if (qstrcmp(name, "ranges") == 0)
                QCOMPARE(convert({xlsx}, QString(), source(QStringLiteral("ranges.xlsm"))),
                         QStringList());
        }
    }

    void cleanupTestCase() {
        QCOMPARE(Excel::Object::liveCount(), 0);
        Platform::CoUninitialize();
    }

    void split_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<Checks>("checks");
        for (const QString &suffix : {QStringLiteral("xlsx"), QStringLiteral("xls")}) {
            const auto row = [&](const char *name, const char *file, const char *mode, int count,
                                 const char *piece, const Checks &checks) {
                const QString s = u'.' + suffix;
                QTest::addRow("%s, %s", name, qPrintable(suffix))
                    << QString::fromUtf8(file) + s << QString::fromUtf8(mode) << count
                    << QString::fromUtf8(piece) + s << forFormat(checks, suffix);
            };
            // A sheet's own name shows the source's cell, not the piece's.
            row("sheet name by rows", "local", "rows", 3, "local.S.行分割.02",
                {"*!C1 = 104", "*!C3 = 106", "names = 1", "link !~ partkit", "cached S!E2 = 100",
                 "name Local = 100 local.xlsx", "away *!C1 = 104"});
            row("sheet name by columns", "local", "columns", 3, "local.S.列分割.01",
                {"*!C1 = 101", "*!C8 = 108"});
            row("sheet name by sheets", "local", "sheets", 1, "local.S", {"*!C2 = 102"});
            // A workbook name in a piece links the source and shows its value.
            row("workbook name by rows", "rate-a", "rows", 4, "rate-a.S.行分割.02",
                {"*!B1 = 2.5", "*!B4 = 4", "cached S!E1 = 0.5", "name Rate = 0.5 rate-a.xlsx",
                 "away *!B4 = 4"});
            // The cells that names link are cached, a block's and texts too.
            row("names over cells by rows", "ranges", "rows", 3, "ranges.S.行分割.02",
                {"*!C1 = 25", "*!D1 = north & <south>-4", "*!E3 = 3", "*!F1 = gate/4", "*!L2 = 35",
                 "cached S!G1 = 1", "cached S!H3 = 6", "cached S!J1 = north & <south>",
                 "cached S!K1 = 0.5", "cached G!A1 = gate", "cached G!B1 = 7", "away *!C1 = 25",
                 "away *!D2 = north & <south>-5", "away *!E3 = 3", "away *!F1 = gate/4",
                 "away *!L2 = 35", "name Label = north & <south> ranges.xlsx",
                 "name Block = 1 ranges.xlsx"});
            row("names over cells by columns", "ranges", "columns", 3, "ranges.S.列分割.01",
                {"*!C1 = 22", "cached S!G2 = 3", "cached S!H3 = 6", "away *!C8 = 29"});
            row("names over cells by sheets", "ranges", "sheets", 1, "ranges.S",
                {"*!C1 = 22", "*!F2 = gate/2", "*!L3 = 21", "cached G!A1 = gate", "cached G!B1 = 7",
                 "away *!C1 = 22", "away *!D1 = north & <south>-1", "away *!F2 = gate/2",
                 "away *!L3 = 21", "name Far = 7 ranges.xlsx"});
            if (suffix == QLatin1String("xlsx"))
                QTest::addRow("names over cells by rows, xlsm")
                    << "ranges.xlsm"
                    << "rows" << 3 << "ranges.S.行分割.02.xlsm"
                    << Checks{"*!C1 = 25",
                              "cached S!H3 = 6",
                              "cached S!J1 = north & <south>",
                              "name Label = north & <south> ranges.xlsm",
                              "away *!C1 = 25",
                              "away *!D2 = north & <south>-5"};
            // A reference moved off the left edge is #REF!, never the far column.
            row("off the edge", "edge", "columns", 1, "edge.S.列分割.03",
                {"*!A1 = #REF!", "*!A1 f~ #REF!", "*!A1 f!~ IV"});
            row("off the edge, product", "edge", "columns", 1, "edge.S.列分割.02",
                {"*!A2 f~ #REF!", "*!A2 f!~ IV"});
            // Links to another sheet keep their sheet and the source's values.
            row("other sheet by sheets", "edge", "sheets", 1, "edge.S",
                {"*!E2 = 2002", "*!E2 f~ G!", "*!F3 = 6006", "link G!A2 = 2002",
                 "link !~ partkit"});
            row("other sheet by columns", "edge", "columns", 2, "edge.S.列分割.03",
                {"*!A2 = 2002", "*!A2 f~ G!", "*!B3 = 6006"});
            row("other sheet by rows", "edge", "rows", 5, "edge.S.行分割.02",
                {"*!E1 = 2006", "*!E1 f~ G!", "*!B1 = 12", "*!H1 = 2001"});
            // A link moved off the sheet is #REF! too.
            row("other sheet off the edge", "edge", "columns", 1, "edge.S.列分割.08",
                {"*!A1 = #REF!", "*!A1 f!~ IV"});
            // Formulas whose results are texts keep them as their stored results.
            // A link to a text of another workbook shows it too (in xls as the
            // text alone: the format holds no such result).
            row("text results by sheets", "texts", "sheets", 1, "texts.S",
                {"*!B1 = t1", "*!C2 = t2!", "*!D3 = u3", "*!E2 = t2", "*!E3 = 3", "*!F1 = 20",
                 "*!H1 = t1", "*!H4 = 4", "*!I1 = t1", "*!I6 = t6"});
            row("text results by rows", "texts", "rows", 3, "texts.S.行分割.02",
                {"*!B1 = t4", "*!C3 = t6!", "*!D2 = u2", "*!E1 = t4", "*!E2 = 5", "*!H1 = t4",
                 "*!H3 = t6", "*!I1 = t4", "*!I3 = t6"});
            row("text results by columns", "texts", "columns", 2, "texts.S.列分割.01",
                {"*!B1 = t1", "*!B8 = t8"});
            // Names over sheets whose names need quotes, over a range, of a text,
            // and one sheet's own.
            const Checks named{"*!B1 = 150", "*!C2 = 6", "*!D1 = label",
                               "*!E2 = 20",  "*!F1 = 5", "*!G1 = 14.5"};
            row("quoted names by sheets", "names", "sheets", 1, "names.S", named);
            row("quoted names, own name by sheets", "names", "sheets", 1, "names.Bob's",
                {"*!B1 = 17", "*!B5 = 57", "*!C1 = 150"});
            row("quoted names by rows", "names", "rows", 2, "names.S.行分割.02", named);
            row("quoted names, own name by rows", "names", "rows", 2, "names.Bob's.行分割.05",
                {"*!B1 = 37", "*!B2 = 47", "*!C2 = 150"});
            row("quoted names by columns, range", "names", "columns", 1, "names.S.列分割.02",
                {"*!A1 = 150", "*!A6 = 150"});
            row("quoted names by columns, text", "names", "columns", 2, "names.S.列分割.02",
                {"*!A2 = 6", "*!B1 = label"});
            row("quoted names by columns, index", "names", "columns", 2, "names.S.列分割.03",
                {"*!A1 = 20", "*!B3 = 5"});
            row("quoted names by columns, formula", "names", "columns", 2, "names.S.列分割.04",
                {"*!A1 = 14.5"});
            // The sheet the names point at in the same piece (the piece names
            // its sheets anew).
            row("quoted names, two sheets a piece", "names", "sheets", 2, "names.Bob's",
                {"*!B1 = 150", "*!G2 = 14.5", "*!D1 = label"});
        }
    }

    void split() {
        QFETCH(QString, file);
        QFETCH(QString, mode);
        QFETCH(int, count);
        QFETCH(QString, piece);
        QFETCH(Checks, checks);
        const QString out = temp.filePath(QStringLiteral("split%1").arg(++folders));
        QDir().mkpath(out);
        XCfgSheetcut cfg;
        cfg.File = source(file);
        cfg.Path = out;
        cfg.SplitBySheet = mode == QLatin1String("sheets");
        cfg.SheetNum = count;
        cfg.SplitByLine = mode == QLatin1String("rows");
        cfg.LineNum = count;
        cfg.SplitByColumn = mode == QLatin1String("columns");
        cfg.ColumnNum = count;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);
        const QStringList problems = check(QDir(out).filePath(piece), checks);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // A real workbook whose formulas link another workbook: the engine died
    // saving six of its pieces by 3 columns (a restored link moved off the
    // sheet). Every piece is written and holds the links and the #REF! of
    // the copy.
    void linkedWorkbook() {
        const QString out = temp.filePath(QStringLiteral("linked"));
        QDir().mkpath(out);
        XCfgSheetcut cfg;
        cfg.File =
            testData(QStringLiteral("linked/python3-drslib__CMIP5_archive_size_template.xls"));
        cfg.Path = out;
        cfg.SplitByColumn = true;
        cfg.ColumnNum = 3;
        const Job job = runJob(cfg);
        QCOMPARE(job.result, 0);
        int written = 0;
        for (const FileTaskSign &r : job.files()) {
            QVERIFY2(r.result == 0, qPrintable(r.text2 + u' ' + r.message));
            QVERIFY(QFileInfo::exists(r.text2));
            ++written;
        }
        QCOMPARE(written, 32);
        const QString base = QDir(out).filePath(
            QStringLiteral("python3-drslib__CMIP5_archive_size_template.template.列分割."));
        const QStringList problems =
            check(base + QStringLiteral("02.xls"), {"*!C30 = #REF!", "*!A117 f~ requested!"}) +
            check(base + QStringLiteral("07.xls"), {"*!A117 f~ requested!"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void join_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<Checks>("checks");
        for (const QString &suffix : {QStringLiteral("xlsx"), QStringLiteral("xls")}) {
            const auto row = [&](const char *name, const QStringList &sources, int way,
                                 const Checks &checks) {
                QTest::addRow("%s, %s", name, qPrintable(suffix))
                    << sources << way << suffix << forFormat(checks, suffix);
            };
            const QStringList rates{"rate-a.xlsx", "rate-b.xlsx"};
            // The second Rate is a name of its own; the first keeps its name.
            row("two rates by sheets", rates, 1,
                {"S!B2 = 1", "P!B1 = 1", "P!B8 = 8", "P!B1 f~ Rate_2", "S!B1 f!~ Rate_",
                 "names = 2"});
            row("two rates by rows", rates, 2,
                {"*!B2 = 1", "*!B9 = 1", "*!B16 = 8", "*!B9 f~ Rate_2", "*!B1 f!~ Rate_",
                 "names = 2", "link !~ partkit", "cached S!E1 = 0.5", "cached P!E1 = 0.25",
                 "name Rate = 0.5 rate-a.xlsx", "name Rate_2 = 0.25 rate-b.xlsx", "away *!B2 = 1",
                 "away *!B16 = 8"});
            row("two rates by columns", rates, 3,
                {"*!B2 = 1", "*!G1 = 1", "*!G8 = 8", "*!G1 f~ Rate_2", "names = 2",
                 "cached S!E1 = 0.5", "cached P!E1 = 0.25", "name Rate_2 = 0.25 rate-b.xlsx",
                 "away *!B2 = 1", "away *!G8 = 8"});
            // The same definition twice stays one name.
            row("one rate twice by rows", {"rate-a.xlsx", "rate-a.xlsx"}, 2,
                {"*!B9 = 0.5", "*!B9 f!~ Rate_", "names = 1"});
            // A sheet's own name after another source: the source's cell.
            row("sheet name by rows", {"rate-a.xlsx", "local.xlsx"}, 2,
                {"*!B2 = 1", "*!C9 = 101", "*!C16 = 108", "cached S!E2 = 100",
                 "name Rate = 0.5 rate-a.xlsx", "name Local = 100 local.xlsx", "away *!C16 = 108"});
            row("sheet name by columns", {"rate-a.xlsx", "local.xlsx"}, 3,
                {"*!H1 = 101", "*!H8 = 108", "name Local = 100 local.xlsx", "away *!H8 = 108"});
            // Names over a block and texts, after another source.
            row("names over cells by rows", {"rate-a.xlsx", "ranges.xlsx"}, 2,
                {"*!C9 = 22", "*!D10 = north & <south>-2", "cached S!J1 = north & <south>",
                 "cached S!H3 = 6", "name Label = north & <south> ranges.xlsx", "away *!C9 = 22",
                 "away *!D10 = north & <south>-2"});
            // Names over quoted sheets; the sources in the output's format.
            const QString names = QStringLiteral("names.") + suffix;
            row("quoted names by sheets", {names}, 1,
                {"S!B1 = 150", "S!C2 = 6", "S!D1 = label", "S!E2 = 20", "S!F1 = 5", "S!G1 = 14.5",
                 "Bob's!B1 = 17", "Bob's!C2 = 150"});
            row("quoted names by rows", {QStringLiteral("rate-a.") + suffix, names}, 2,
                {"*!B9 = 150", "*!C10 = 6", "*!D9 = label", "*!E9 = 20", "*!F14 = 5", "*!G9 = 14.5",
                 "*!B15 = 17", "*!B19 = 57", "*!C16 = 150"});
            row("quoted names by columns", {QStringLiteral("rate-a.") + suffix, names}, 3,
                {"*!G1 = 150", "*!H2 = 6", "*!I1 = label", "*!J2 = 20", "*!K6 = 5", "*!L1 = 14.5",
                 "*!N1 = 17", "*!O2 = 150"});
            row("text results by rows", {QStringLiteral("texts.") + suffix, names}, 2,
                {"*!B1 = t1", "*!C8 = t8!", "*!D2 = u2", "*!E4 = t4", "*!B17 = 150",
                 "*!D17 = label"});
        }
    }

    void join() {
        QFETCH(QStringList, sources);
        QFETCH(int, way);
        QFETCH(QString, suffix);
        QFETCH(Checks, checks);
        const QString out = temp.filePath(QStringLiteral("joined%1.%2").arg(++folders).arg(suffix));
        XCfgExcelJoin cfg;
        cfg.EntireFile = out;
        cfg.JoinWay = way;
        QStringList paths;
        for (const QString &s : sources)
            paths << source(s);
        const int result = runJoin(cfg, paths).result;
        QCOMPARE(result, 0);
        const QStringList problems = check(out, checks);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(tst_CopiedRefs)
#include "tst_copiedrefs.moc"
