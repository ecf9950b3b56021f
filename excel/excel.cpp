/*
 * Wraps a spreadsheet server behind objects named as in Excel, all of which share one Session
 * through shared_ptr. Application::Started gets the session from Session::start, which uses a
 * registered factory or, for the default class identifier, the LibreOffice plugin. Every member
 * call first passes Object::server. That call refuses it on a thread other than the creator's,
 * after the session ended, or when the backend does not admit it. Workbooks, sheets and ranges are
 * only handles and areas that the backend reads on each call. The session also keeps the paths of
 * opened workbooks, which SaveAs refuses to write, and the block held by Range::Copy for the next
 * Paste.
 */
#include "excel/excel.h"

#include "excel/session.h"
#include "platform/com.h"
#include "util/fileidentity.h"

#include <atomic>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPluginLoader>

namespace Excel {

namespace {

// Guards the override table and also the plugin's cached factory, because libreOfficeFactory is
// called only while it is held.
QMutex registryMutex;
QHash<QString, Backend::ServerFactory *> &overrides() {
    static QHash<QString, Backend::ServerFactory *> map;
    return map;
}

// Trimmed and lower-cased, so an identifier in upper case or with spaces around it finds the same
// entry.
QString normalisedId(const QString &classId) {
    return classId.trimmed().toLower();
}

// The LibreOffice backend is loaded on first use, so that the program starts
// (and a job fails cleanly) where LibreOffice is not installed.
Backend::ServerFactory *libreOfficeFactory(QString *error) {
    // The plugin lies beside the program; once loaded it stays for the life of the process.
    static Backend::ServerFactory *factory = nullptr;
    if (factory)
        return factory;
    QStringList dirs;
    // Without a QCoreApplication no directory is searched, so the not-installed message results.
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath();
    QStringList reasons;
    for (const QString &dir : std::as_const(dirs)) {
        const QString file = QDir(dir).filePath(QStringLiteral("libpartkit_libreoffice.so"));
        if (!QFile::exists(file))
            continue;
        // A loader that yields a factory is kept, so the plugin stays loaded. A loader that does
        // not is deleted after its error string is saved.
        auto *candidate = new QPluginLoader(file);
        QObject *instance = candidate->instance();
        auto *f = qobject_cast<Backend::ServerFactory *>(instance);
        if (f) {
            factory = f;
            return factory;
        }
        reasons << candidate->errorString();
        delete candidate;
    }
    *error = reasons.isEmpty() ? QStringLiteral("the spreadsheet backend plugin is not installed")
                               : reasons.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace

QString absolutePath(const QString &path) {
    // Spaces at either end belong to the name.
    if (path.trimmed().isEmpty())
        return QString();
    // Only the slash separates: a backslash is part of a name here.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Null removes the entry; the default class then falls back to the plugin, and any other class
// fails to start.
void setServerFactory(const QString &classId, Backend::ServerFactory *factory) {
    QMutexLocker lock(&registryMutex);
    if (factory)
        overrides().insert(normalisedId(classId), factory);
    else
        overrides().remove(normalisedId(classId));
}

// On its first call, each thread takes the next number of a shared atomic counter and keeps it.
// Keys therefore start at 1, never repeat in the process, and are never 0.
quint64 threadKey() {
    static std::atomic<quint64> last{0};
    thread_local const quint64 key = ++last;
    return key;
}

// ---- Session ----

std::shared_ptr<Session> Session::start(const QString &classId, bool *ended) {
    *ended = false;
    if (!Platform::isInApartment()) {
        qWarning("Excel: cannot create %s: the thread is not inside an apartment",
                 qUtf8Printable(classId));
        return nullptr;
    }
    Backend::ServerFactory *factory = nullptr;
    QString error;
    {
        QMutexLocker lock(&registryMutex);
        factory = overrides().value(normalisedId(classId));
        // Overrides take precedence. Only the default class identifier falls back to the plugin;
        // for any other, error stays empty and the generic message follows.
        if (!factory && normalisedId(classId) == normalisedId(QLatin1String(ApplicationClassId)))
            factory = libreOfficeFactory(&error);
    }
    if (!factory) {
        if (error.isEmpty())
            error = QStringLiteral("no server is registered for this class");
        qWarning("Excel: cannot create %s: %s", qUtf8Printable(classId), qUtf8Printable(error));
        return nullptr;
    }
    // The factory may set *ended when the server began and stopped before answering; Application
    // keeps that flag.
    std::unique_ptr<Backend::Server> server = factory->start(&error, ended);
    if (!server) {
        qWarning("Excel: the spreadsheet server did not start: %s", qUtf8Printable(error));
        return nullptr;
    }
    std::shared_ptr<Session> session(new Session);
    session->backend = std::move(server);
    // Every later call is checked against this key of the creating thread.
    session->thread = threadKey();
    return session;
}

Session::~Session() {
    // Destroying the server ends its engine, also without Quit.
    backend.reset();
}

// Checks run in order: the thread, then whether the session has ended or has no backend, then the
// backend's admission of the member. Each failure warns with the member's name and returns null,
// which the wrappers turn into their failure value.
Backend::Server *Session::server(const char *member) {
    if (threadKey() != thread) {
        qWarning("Excel: %s called on a thread that did not create the application", member);
        return nullptr;
    }
    if (ended || !backend) {
        qWarning("Excel: %s called after the application has quit", member);
        return nullptr;
    }
    if (!backend->admit(member)) {
        qWarning("Excel: %s failed", member);
        return nullptr;
    }
    return backend.get();
}

// The quiet counterpart of quit, used by the destructor: it gives no warning on another thread or
// on a second call. Sources are cleared because no workbook stays open after quitting.
void Session::end() {
    if (ended || !backend || threadKey() != thread)
        return;
    backend->quit();
    ended = true;
    sources.clear();
}

// Goes through server(), so on the wrong thread or after the end it warns and leaves the session
// as it was.
void Session::quit() {
    if (Backend::Server *s = server("Application.Quit")) {
        s->quit();
        ended = true;
        sources.clear();
    }
}

namespace {

// One cell of an A1 address: optional "$", letters, optional "$", digits.
bool parseCell(QStringView text, int maxRows, int maxColumns, int *row, int *column) {
    // Example "$AB$10": the first $ is skipped, A and B give c = 1 × 26 + 2 = 28, the second $ is
    // skipped, then r = 10. Lower-case letters count the same. Each step is compared with the
    // maximum at once, so an over-long part fails early.
    text = text.trimmed();
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'$')
        ++i;
    qint64 c = 0;
    const qsizetype lettersFrom = i;
    for (; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        int d = 0;
        if (ch >= u'A' && ch <= u'Z')
            d = ch - u'A' + 1;
        else if (ch >= u'a' && ch <= u'z')
            d = ch - u'a' + 1;
        else
            break;
        c = c * 26 + d;
        if (c > maxColumns)
            return false;
    }
    // A part with no letters, such as "5", fails. So does a part with no digits, such as "B", or
    // one with anything after the digits, such as "B5x".
    if (i == lettersFrom)
        return false;
    if (i < text.size() && text[i] == u'$')
        ++i;
    qint64 r = 0;
    const qsizetype digitsFrom = i;
    for (; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9')
            return false;
        r = r * 10 + (ch - u'0');
        if (r > maxRows)
            return false;
    }
    if (i == digitsFrom || r < 1 || c < 1)
        return false;
    *row = int(r);
    *column = int(c);
    return true;
}

} // namespace

// Either corner may come first. "D9:B5" gives row 5, column 2, rows 9 - 5 + 1 = 5 and columns 4 -
// 2 + 1 = 3. A single cell is a one-by-one area, and a second colon fails.
bool parseAddress(const QString &address, int maxRows, int maxColumns, Backend::Area *area) {
    // Called for every cell of a blank test: no regular expression, no list.
    const QStringView text(address);
    const qsizetype colon = text.indexOf(u':');
    int r1 = 0, c1 = 0;
    if (!parseCell(colon < 0 ? text : text.left(colon), maxRows, maxColumns, &r1, &c1))
        return false;
    int r2 = r1, c2 = c1;
    if (colon >= 0) {
        const QStringView second = text.mid(colon + 1);
        if (second.contains(u':') || !parseCell(second, maxRows, maxColumns, &r2, &c2))
            return false;
    }
    area->row = qMin(r1, r2);
    area->column = qMin(c1, c2);
    area->rows = qAbs(r2 - r1) + 1;
    area->columns = qAbs(c2 - c1) + 1;
    return true;
}

// ---- Object ----

namespace {
// Counts constructions minus destructions and is atomic, because wrappers may live on several
// threads.
std::atomic<int> liveObjects{0};
}

Object::Object(std::shared_ptr<Session> s)
    : session(std::move(s)) {
    ++liveObjects;
}

Object::~Object() {
    --liveObjects;
}

int Object::liveCount() {
    return liveObjects;
}

bool Object::serverLost() const {
    return session && session->lost();
}

// Only a missing session makes an object null. A wrapper of an ended session is not null, but its
// calls fail in server().
bool Object::isNull() const {
    return !session;
}

Backend::Server *Object::server(const char *member) const {
    return session ? session->server(member) : nullptr;
}

QVariant Object::asVariant() const {
    // The variant holds a non-const Object pointer, which Copy and CopyWithDrawings cast back to a
    // Range.
    return QVariant::fromValue(const_cast<Object *>(this));
}

// ---- Application ----

Application::Application()
    : Application(QLatin1String(ApplicationClassId)) {}

Application::Application(const QString &classId)
    : Application(Started(classId)) {}

// Session::start writes ended through its pointer, so Started gathers both before the Object base,
// which is built first, takes the session.
Application::Started::Started(const QString &classId)
    : session(Session::start(classId, &ended)) {}

Application::Application(Started started)
    : Object(std::move(started.session))
    , endedWhileStarting(started.ended) {}

// With no session, the flag recorded while starting gives the answer.
bool Application::serverLost() const {
    return session ? Object::serverLost() : endedWhileStarting;
}

Application::~Application() {
    // Wrappers left over must not keep a server running for the rest of the
    // program: the server ends with its application, as one job ends.
    if (session)
        session->end();
}

// Only checks the call and warns on failure; the value is ignored.
void Application::setVisible(bool) {
    // The server never shows a window.
    server("Application.Visible");
}

void Application::setDisplayAlerts(bool) {
    // The server never asks a question.
    server("Application.DisplayAlerts");
}

// The new wrapper shares this session and keeps it alive after the Application is deleted.
Workbooks *Application::Workbooks() {
    if (!server("Application.Workbooks"))
        return nullptr;
    return new Excel::Workbooks(session);
}

void Application::Quit() {
    if (session)
        session->quit();
}

// ---- Workbooks ----

Workbooks::Workbooks(std::shared_ptr<Session> s)
    : Object(std::move(s)) {}

Workbook *Workbooks::Add() {
    Backend::Server *s = server("Workbooks.Add");
    if (!s)
        return nullptr;
    const Backend::BookId book = s->addWorkbook();
    return book ? new Workbook(session, book) : nullptr;
}

Workbook *Workbooks::Open(const QString &Filename) {
    Backend::Server *s = server("Workbooks.Open");
    if (!s)
        return nullptr;
    // A relative name resolves against the current directory.
    const QString path = absolutePath(Filename);
    if (path.isEmpty()) {
        qWarning("Excel: Workbooks.Open needs a file name");
        return nullptr;
    }
    const Backend::BookId book = s->openWorkbook(path);
    if (!book)
        return nullptr;
    // The canonical path is recorded under the book's id, so SaveAs can refuse this file later.
    session->sources.insert(book, QFileInfo(path).canonicalFilePath());
    return new Workbook(session, book);
}

void Workbooks::Close() {
    if (Backend::Server *s = server("Workbooks.Close")) {
        s->closeAllWorkbooks();
        session->sources.clear();
    }
}

// ---- Workbook ----

Workbook::Workbook(std::shared_ptr<Session> s, quint32 b)
    : Object(std::move(s))
    , book(b) {}

Sheets *Workbook::Worksheets() {
    if (!server("Workbook.Worksheets"))
        return nullptr;
    return new Excel::Sheets(session, book, true);
}

Sheets *Workbook::Sheets() {
    if (!server("Workbook.Sheets"))
        return nullptr;
    return new Excel::Sheets(session, book);
}

bool Workbook::SaveAs(const QVariant &Filename) {
    Backend::Server *s = server("Workbook.SaveAs");
    if (!s)
        return false;
    const QString path = absolutePath(Filename.toString());
    if (path.isEmpty()) {
        qWarning("Excel: Workbook.SaveAs needs a file name");
        return false;
    }
    // An opened workbook is never written, not even under another workbook's
    // name, nor through another path to its file.
    const FileIdentity target = fileIdentity(path);
    // Every check runs before the server is asked, so a match writes nothing.
    for (const QString &source : std::as_const(session->sources)) {
        if (target == fileIdentity(source)) {
            qWarning("Excel: Workbook.SaveAs: %s is the open source workbook %s",
                     qUtf8Printable(path), qUtf8Printable(source));
            return false;
        }
    }
    return s->saveWorkbookAs(book, path);
}

bool Workbook::Date1904(bool *ok) {
    Backend::Server *s = server("Workbook.Date1904");
    // Without a server, or without a value from the backend, ok is false and the result is false.
    const std::optional<bool> on = s ? s->date1904(book) : std::nullopt;
    if (ok)
        *ok = on.has_value();
    return on.value_or(false);
}

bool Workbook::setDate1904(bool on) {
    Backend::Server *s = server("Workbook.setDate1904");
    return s && s->setDate1904(book, on);
}

void Workbook::Close() {
    if (Backend::Server *s = server("Workbook.Close")) {
        // The source entry is removed only when the book really closed, so a book still open stays
        // protected.
        if (s->closeWorkbook(book))
            session->sources.remove(book);
    }
}

// ---- Sheets ----

Sheets::Sheets(std::shared_ptr<Session> s, quint32 b, bool worksheets)
    : Object(std::move(s))
    , book(b)
    , worksheetsOnly(worksheets) {}

int Sheets::Count() {
    Backend::Server *s = server("Sheets.Count");
    if (!s)
        return 0;
    // A negative count from the backend counts as none.
    const int all = qMax(0, s->sheetCount(book));
    if (!worksheetsOnly)
        return all;
    int count = 0;
    for (int i = 1; i <= all; ++i) {
        const Backend::SheetId sheet = s->sheetAt(book, i);
        if (sheet && !s->isChartSheet(sheet))
            ++count;
    }
    return count;
}

quint32 Sheets::sheetAt(Backend::Server *s, int index) {
    if (!worksheetsOnly)
        return s->sheetAt(book, index);
    if (index < 1)
        return 0;
    const int all = s->sheetCount(book);
    // Sheets worksheet, chart, worksheet with index 2: at i = 1 seen becomes 1; the chart at i = 2
    // is skipped, because && stops before ++seen; at i = 3 seen becomes 2, and that sheet is
    // returned.
    for (int i = 1, seen = 0; i <= all; ++i) {
        const Backend::SheetId sheet = s->sheetAt(book, i);
        if (sheet && !s->isChartSheet(sheet) && ++seen == index)
            return sheet;
    }
    return 0;
}

_Worksheet *Sheets::Item(const QVariant &Index) {
    Backend::Server *s = server("Sheets.Item");
    if (!s)
        return nullptr;
    // A text is a sheet's name even when it is all digits, as in Excel.
    bool ok = false;
    // Only a QString variant is treated as a name. Any other type goes through toInt; one that
    // does not convert leaves ok false and sheet 0.
    const bool byName = Index.typeId() == QMetaType::QString;
    const int index = byName ? 0 : Index.toInt(&ok);
    Backend::SheetId sheet = 0;
    if (ok) {
        sheet = sheetAt(s, index);
    } else if (byName) {
        const QString name = Index.toString();
        const int count = s->sheetCount(book);
        // Loops up to the count of all sheets; with worksheetsOnly, the indexes past the last
        // worksheet give 0 and are skipped. The first case-insensitive name match wins.
        for (int i = 1; i <= count && !sheet; ++i) {
            const Backend::SheetId candidate = sheetAt(s, i);
            if (candidate &&
                s->sheetName(candidate).value_or(QString()).compare(name, Qt::CaseInsensitive) == 0)
                sheet = candidate;
        }
    }
    if (!sheet)
        qWarning("Excel: Sheets.Item: no sheet %s", qUtf8Printable(Index.toString()));
    return sheet ? new _Worksheet(session, sheet) : nullptr;
}

_Worksheet *Sheets::Add() {
    Backend::Server *s = server("Sheets.Add");
    if (!s)
        return nullptr;
    const Backend::SheetId sheet = s->addSheet(book);
    return sheet ? new _Worksheet(session, sheet) : nullptr;
}

// ---- _Worksheet ----

_Worksheet::_Worksheet(std::shared_ptr<Session> s, quint32 sh)
    : Object(std::move(s))
    , sheet(sh) {}

QString _Worksheet::Name() {
    Backend::Server *s = server("Worksheet.Name");
    if (!s)
        return QString();
    return s->sheetName(sheet).value_or(QString());
}

void _Worksheet::setName(const QString &name) {
    if (Backend::Server *s = server("Worksheet.setName"))
        s->setSheetName(sheet, name);
}

Range *_Worksheet::Cells() {
    Backend::Server *s = server("Worksheet.Cells");
    if (!s)
        return nullptr;
    // The whole grid with wholeSheet set, so a Copy of it followed by a Paste, or a Copy onto a
    // first cell, becomes a sheet copy.
    return new Excel::Range(session, sheet, 1, 1, s->maxRows(), s->maxColumns(),
                            Excel::Range::Kind::Cells, true);
}

Range *_Worksheet::UsedRange() {
    Backend::Server *s = server("Worksheet.UsedRange");
    if (!s)
        return nullptr;
    const std::optional<Backend::Area> area = s->usedArea(sheet);
    if (!area)
        return nullptr;
    return new Excel::Range(session, sheet, area->row, area->column, area->rows, area->columns);
}

Range *_Worksheet::Range(const QVariant &Cell1) {
    Backend::Server *s = server("Worksheet.Range");
    if (!s)
        return nullptr;
    Backend::Area area;
    if (!parseAddress(Cell1.toString(), s->maxRows(), s->maxColumns(), &area)) {
        qWarning("Excel: Worksheet.Range: \"%s\" names no cells", qUtf8Printable(Cell1.toString()));
        return nullptr;
    }
    return new Excel::Range(session, sheet, area.row, area.column, area.rows, area.columns);
}

void _Worksheet::Select() {
    if (Backend::Server *s = server("Worksheet.Select"))
        s->activateSheet(sheet);
}

bool _Worksheet::Paste() {
    Backend::Server *s = server("Worksheet.Paste");
    if (!s)
        return false;
    // A copy of the held record; the record itself stays, so the block can be pasted again. A
    // block lands with its first cell at row 1, column 1.
    const Session::Held held = session->held;
    if (!held.sheet) {
        qWarning("Excel: Worksheet.Paste: nothing was copied");
        return false;
    }
    if (held.wholeSheet)
        return s->copySheet(held.sheet, sheet);
    return s->copyRange(held.sheet, held.area, sheet, 1, 1);
}

void _Worksheet::Delete() {
    if (Backend::Server *s = server("Worksheet.Delete"))
        s->deleteSheet(sheet);
}

// ---- Range ----

Range::Range(std::shared_ptr<Session> s, quint32 sh, int r, int c, int nr, int nc, Kind k,
             bool whole)
    : Object(std::move(s))
    , sheet(sh)
    , row(r)
    , column(c)
    , rows(nr)
    , columns(nc)
    , kind(k)
    , wholeSheet(whole) {}

// Returns the stored position; the server call only checks that the call is allowed.
int Range::Row() {
    if (!server("Range.Row"))
        return 0;
    return row;
}

int Range::Column() {
    if (!server("Range.Column"))
        return 0;
    return column;
}

Range *Range::Rows() {
    if (!server("Range.Rows"))
        return nullptr;
    // Rows and Columns keep the same area and differ only in kind, which Count reads.
    return new Range(session, sheet, row, column, rows, columns, Kind::Rows, wholeSheet);
}

Range *Range::Columns() {
    if (!server("Range.Columns"))
        return nullptr;
    return new Range(session, sheet, row, column, rows, columns, Kind::Columns, wholeSheet);
}

int Range::Count() {
    if (!server("Range.Count"))
        return 0;
    switch (kind) {
    case Kind::Rows:
        return rows;
    case Kind::Columns:
        return columns;
    case Kind::Cells:
        break;
    }
    // The product is taken in 64 bits and clamped: 100000 rows by 30000 columns make 3000000000
    // cells, so 2147483647 is returned.
    return int(qMin<qint64>(qint64(rows) * columns, std::numeric_limits<int>::max()));
}

QVariant Range::Value() {
    Backend::Server *s = server("Range.Value");
    if (!s)
        return QVariant();
    if (rows == 1 && columns == 1)
        return s->cellValue(sheet, row, column);
    // A table of a whole sheet does not fit in memory; Excel refuses it too.
    constexpr qint64 maxCells = 4 * 1024 * 1024;
    // The limit is 4 × 1024 × 1024 = 4194304 cells. Each inner list is one row, read left to
    // right.
    if (qint64(rows) * columns > maxCells) {
        qWarning("Excel: Range.Value: %d x %d cells are too many to read at once", rows, columns);
        return QVariant();
    }
    QVariantList table;
    table.reserve(rows);
    for (int r = row; r < row + rows; ++r) {
        QVariantList line;
        line.reserve(columns);
        for (int c = column; c < column + columns; ++c)
            line << s->cellValue(sheet, r, c);
        table << QVariant(line);
    }
    return table;
}

Range *Range::Find(SearchOrder order) {
    Backend::Server *s = server("Range.Find");
    // An empty area gives null without a search.
    if (!s || rows < 1 || columns < 1)
        return nullptr;
    const std::optional<Backend::Cell> cell = s->firstFilledCell(
        sheet, Backend::Area{row, column, rows, columns}, order == SearchOrder::ByColumns);
    // A one-cell range, so Row and Column give the found position.
    return cell ? new Range(session, sheet, cell->row, cell->column, 1, 1) : nullptr;
}

void Range::Copy() {
    if (!server("Range.Copy"))
        return;
    // Only records the sheet, the area and the whole flag. Nothing is read until Paste, and a
    // later Copy replaces the record.
    session->held = Session::Held{sheet, Backend::Area{row, column, rows, columns}, wholeSheet};
}

bool Range::ShiftDates(int days) {
    Backend::Server *s = server("Range.ShiftDates");
    if (!s)
        return false;
    // Zero days succeeds without a backend call.
    return days == 0 || s->shiftDates(sheet, Backend::Area{row, column, rows, columns}, days);
}

bool Range::Copy(const QVariant &Destination) {
    Backend::Server *s = server("Range.Copy");
    if (!s)
        return false;
    // Refuses anything that is not a Range of this same session, including ranges of another
    // Application.
    auto *target = dynamic_cast<Excel::Range *>(Destination.value<Object *>());
    if (!target || target->session != session) {
        qWarning("Excel: Range.Copy: the destination is not a range of this application");
        return false;
    }
    // A whole sheet onto a sheet's first cell is that sheet's copy, widths and heights too.
    if (wholeSheet && target->row == 1 && target->column == 1)
        return s->copySheet(sheet, target->sheet);
    // Only the destination's first cell is used; its size is ignored.
    return s->copyRange(sheet, Backend::Area{row, column, rows, columns}, target->sheet,
                        target->row, target->column);
}

bool Range::CopyWithDrawings(const QVariant &Destination, const QVariant &Drawings) {
    Backend::Server *s = server("Range.Copy");
    if (!s)
        return false;
    auto *target = dynamic_cast<Excel::Range *>(Destination.value<Object *>());
    auto *band = dynamic_cast<Excel::Range *>(Drawings.value<Object *>());
    // The band must lie on the source sheet, because the drawings are looked up there.
    if (!target || target->session != session || !band || band->session != session ||
        band->sheet != sheet) {
        qWarning("Excel: Range.Copy: the destination or the drawings' range is not of this "
                 "application and sheet");
        return false;
    }
    // Same whole-sheet shortcut as Copy; the band is then not passed on.
    if (wholeSheet && target->row == 1 && target->column == 1)
        return s->copySheet(sheet, target->sheet);
    return s->copyRangeWithDrawings(
        sheet, Backend::Area{row, column, rows, columns},
        Backend::Area{band->row, band->column, band->rows, band->columns}, target->sheet,
        target->row, target->column);
}

} // namespace Excel
