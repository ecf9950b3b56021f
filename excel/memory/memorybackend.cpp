/*
 * Implements the backend server interface over workbooks held in memory, which are saved and
 * opened as JSON files. A Factory, installed under a class id, starts Server objects and holds the
 * failure plan, the limits and the logs, all behind one mutex. Each server reports every admitted
 * call, every file it opened or saved, its quit and its destruction back to the factory. A Server
 * keeps its open books by id; each sheet is a shared OpenSheet whose id comes from the same
 * counter as the book ids. Sheet and Book are the stored form, and writeBook and readBook turn
 * them into and out of JSON.
 */
#include "excel/memory/memorybackend.h"

#include "excel/cells.h"
#include "excel/session.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace Excel::Memory {

using Backend::Area;
using Backend::BookId;
using Backend::SheetId;

namespace {

QString addressOf(const Area &area) {
    return rangeAddress(area.row, area.column, area.lastRow(), area.lastColumn());
}

// The smallest area covering both. For example, A1:B2 with D4 gives rows 1 to max(2, 4), i.e. 4
// rows and 4 columns: A1:D4.
Area unite(const Area &a, const Area &b) {
    const int row = qMin(a.row, b.row);
    const int column = qMin(a.column, b.column);
    return Area{row, column, qMax(a.lastRow(), b.lastRow()) - row + 1,
                qMax(a.lastColumn(), b.lastColumn()) - column + 1};
}

// Every numeric type is written as a JSON double, and bools stay bools. Any other value goes in as
// its string form, so it reads back as text.
QJsonValue toJson(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return value.toString();
    }
}

} // namespace

// ---- Sheet and Book ----

void Sheet::set(int row, int column, const QVariant &value) {
    // An invalid QVariant erases the cell rather than being stored in it.
    if (value.isValid())
        cells[{row, column}] = value;
    else
        cells.erase({row, column});
}

QVariant Sheet::value(int row, int column) const {
    const auto it = cells.find({row, column});
    // An absent cell reads as an invalid QVariant.
    return it == cells.end() ? QVariant() : it->second;
}

// Starts from the formatted area, if there is one, and widens it over every filled cell. A sheet
// with neither reports the single cell A1.
Area Sheet::usedArea() const {
    std::optional<Area> used = formatted;
    for (const auto &[key, value] : cells) {
        const Area one{key.first, key.second, 1, 1};
        used = used ? unite(*used, one) : one;
    }
    return used.value_or(Area{1, 1, 1, 1});
}

// Each named sheet starts with no cells, no formatted area and the chart flag off.
Book Book::withSheets(const QStringList &names) {
    Book book;
    for (const QString &name : names)
        book.sheets.append(Sheet{name, {}, std::nullopt, false});
    return book;
}

// Returns the first sheet with exactly that name, compared case-sensitively, or null when there is
// none.
Sheet *Book::sheet(const QString &name) {
    for (Sheet &s : sheets)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Each sheet becomes an object with its name and its cells by A1 address. The formatted range and
// the chart flag are added only when set, and date1904 only when true. QSaveFile writes to a
// temporary and commit() puts it in place, so a failed write leaves any earlier file as it was.
bool writeBook(const QString &path, const Book &book) {
    QJsonArray sheets;
    for (const Sheet &sheet : book.sheets) {
        QJsonObject cells;
        for (const auto &[key, value] : sheet.cells)
            cells.insert(cellAddress(key.first, key.second), toJson(value));
        QJsonObject s{{QStringLiteral("name"), sheet.name}, {QStringLiteral("cells"), cells}};
        if (sheet.formatted)
            s.insert(QStringLiteral("formatted"), addressOf(*sheet.formatted));
        if (sheet.chart)
            s.insert(QStringLiteral("chart"), true);
        sheets.append(s);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QJsonObject root{{QStringLiteral("sheets"), sheets}};
    if (book.date1904)
        root.insert(QStringLiteral("date1904"), true);
    file.write(QJsonDocument(root).toJson());
    return file.commit();
}

// Returns nothing when the file does not open or is not a JSON object with a sheets array. The
// same holds when a cell key is not a single A1 cell, when the formatted value is not a range, or
// when there are no sheets at all.
std::optional<Book> readBook(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !doc.object().value(QStringLiteral("sheets")).isArray())
        return std::nullopt;
    Book book;
    // The largest int is passed as both limits, so a stored address is not held to the server's
    // row and column limits.
    const int big = std::numeric_limits<int>::max();
    for (const QJsonValue &v : doc.object().value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject o = v.toObject();
        Sheet sheet;
        sheet.name = o.value(QStringLiteral("name")).toString();
        const QJsonObject cells = o.value(QStringLiteral("cells")).toObject();
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            Area at;
            if (!parseAddress(it.key(), big, big, &at) || at.rows != 1 || at.columns != 1)
                return std::nullopt;
            sheet.set(at.row, at.column, it.value().toVariant());
        }
        if (o.contains(QStringLiteral("formatted"))) {
            Area area;
            if (!parseAddress(o.value(QStringLiteral("formatted")).toString(), big, big, &area))
                return std::nullopt;
            sheet.formatted = area;
        }
        // A missing chart flag, like a missing date1904, reads as false.
        sheet.chart = o.value(QStringLiteral("chart")).toBool();
        book.sheets.append(sheet);
    }
    book.date1904 = doc.object().value(QStringLiteral("date1904")).toBool();
    if (book.sheets.isEmpty())
        return std::nullopt;
    return book;
}

// ---- Server ----

namespace {

class Server : public Backend::Server {
public:
    // death is the call number at which this server ends by itself; 0 means never.
    Server(Factory *factory, int rows, int columns, int death)
        : factory(factory)
        , rowLimit(rows)
        , columnLimit(columns)
        , death(death) {}
    // Every server reports false on destruction, so the factory's running count drops. A quit()
    // before that only raised the quit count.
    ~Server() override { factory->noteEnded(false); }

    int maxRows() const override { return rowLimit; }
    int maxColumns() const override { return columnLimit; }

    // Counts the call per member and in total before asking the factory, so the numbers a plan
    // matches start at 1. Once the total reaches death, this and every later admit is refused and
    // hasEnded() turns true, with the warning given once. For example, with death 3 the third call
    // fails. counts is keyed by views of member, which must stay valid as long as the server does.
    bool admit(const char *member) override {
        const bool admitted = factory->admit(member, ++counts[std::string_view(member)], ++total);
        if (death > 0 && total >= death) {
            if (!died)
                qWarning("memory server: ends at call %d (%s), as told", total, member);
            died = true;
        }
        return admitted && !died;
    }

    bool hasEnded() const override { return died; }

    // A new workbook has the three sheets Sheet1, Sheet2 and Sheet3.
    BookId addWorkbook() override {
        if (!alive("addWorkbook"))
            return 0;
        return addBook(Book::withSheets(
            {QStringLiteral("Sheet1"), QStringLiteral("Sheet2"), QStringLiteral("Sheet3")}));
    }

    BookId openWorkbook(const QString &path) override {
        if (!alive("openWorkbook"))
            return 0;
        // The path is logged as opened even when it then fails to read.
        factory->noteOpened(path);
        std::optional<Book> book = readBook(path);
        if (!book) {
            qWarning("memory server: %s is not a workbook that opens", qUtf8Printable(path));
            return 0;
        }
        return addBook(*book);
    }

    bool closeWorkbook(BookId id) override {
        if (!alive("closeWorkbook") || !findBook(id))
            return false;
        books.erase(id);
        return true;
    }

    bool closeAllWorkbooks() override {
        if (!alive("closeAllWorkbooks"))
            return false;
        books.clear();
        return true;
    }

    bool saveWorkbookAs(BookId id, const QString &path) override {
        OpenBook *book = alive("saveWorkbookAs") ? findBook(id) : nullptr;
        if (!book)
            return false;
        Book out;
        out.date1904 = book->date1904;
        for (const auto &s : book->sheets) {
            // For a path ending in xls (in any case), a sheet whose used area passes row 65536 or
            // column 256 fails the whole save before anything is written. For example, cells
            // reaching row 70000 refuse. Every suffix is written as the same JSON.
            if (QFileInfo(path).suffix().compare(u"xls", Qt::CaseInsensitive) == 0) {
                const Area used = s->data.usedArea();
                if (used.lastRow() > 65536 || used.lastColumn() > 256) {
                    qWarning("memory server: %s would lose cells beyond the xls limits",
                             qUtf8Printable(path));
                    return false;
                }
            }
            out.sheets.append(s->data);
        }
        if (!writeBook(path, out)) {
            qWarning("memory server: %s is not written", qUtf8Printable(path));
            return false;
        }
        // Only a file that was written is logged as saved.
        factory->noteSaved(path);
        return true;
    }

    int sheetCount(BookId id) override {
        OpenBook *book = alive("sheetCount") ? findBook(id) : nullptr;
        // Gives -1 when the book is unknown or the server has quit.
        return book ? int(book->sheets.size()) : -1;
    }

    SheetId sheetAt(BookId id, int index) override {
        OpenBook *book = alive("sheetAt") ? findBook(id) : nullptr;
        // index counts from 1; an index out of range gives sheet id 0.
        if (!book || index < 1 || index > int(book->sheets.size()))
            return 0;
        return book->sheets.at(index - 1)->id;
    }

    SheetId addSheet(BookId id) override {
        OpenBook *book = alive("addSheet") ? findBook(id) : nullptr;
        if (!book)
            return 0;
        auto sheet = std::make_shared<OpenSheet>();
        sheet->id = nextId++;
        // Picks the lowest Sheet<n> not yet taken, comparing exactly. For example, with Sheet1 and
        // Sheet3 present the new sheet is named Sheet2.
        for (int n = 1;; ++n) {
            const QString name = QStringLiteral("Sheet%1").arg(n);
            if (std::none_of(book->sheets.begin(), book->sheets.end(),
                             [&](const auto &s) { return s->data.name == name; })) {
                sheet->data.name = name;
                break;
            }
        }
        // The new sheet goes in before the active sheet and becomes active. If the active id is
        // not found, activeIndex gives 0 and the sheet goes first.
        book->sheets.insert(book->sheets.begin() + activeIndex(*book), sheet);
        book->active = sheet->id;
        return sheet->id;
    }

    bool deleteSheet(SheetId id) override {
        OpenBook *book = nullptr;
        if (!alive("deleteSheet") || !findSheet(id, &book))
            return false;
        if (book->sheets.size() == 1) {
            qWarning("memory server: a workbook keeps at least one sheet");
            return false;
        }
        const int index = indexOf(*book, id);
        book->sheets.erase(book->sheets.begin() + index);
        // When the active sheet goes, the sheet that moved into its index becomes active, or the
        // new last sheet when it was last. For example, deleting index 2 of three makes index
        // min(2, 1) = 1 active.
        if (book->active == id)
            book->active = book->sheets.at(qMin(index, int(book->sheets.size()) - 1))->id;
        return true;
    }

    std::optional<QString> sheetName(SheetId id) override {
        OpenSheet *sheet = alive("sheetName") ? findSheet(id) : nullptr;
        if (!sheet)
            return std::nullopt;
        return sheet->data.name;
    }

    bool setSheetName(SheetId id, const QString &name) override {
        OpenBook *book = nullptr;
        OpenSheet *sheet = alive("setSheetName") ? findSheet(id, &book) : nullptr;
        if (!sheet)
            return false;
        static const QString forbidden = QStringLiteral(":\\/?*[]");
        // A name needs 1 to 31 characters, none of them from the forbidden set. It must also
        // differ, ignoring case, from the book's other sheets, so renaming a sheet to its own name
        // passes.
        if (name.isEmpty() || name.size() > 31 ||
            std::any_of(name.begin(), name.end(), [](QChar c) { return forbidden.contains(c); })) {
            qWarning("memory server: \"%s\" is not a sheet name", qUtf8Printable(name));
            return false;
        }
        for (const auto &s : book->sheets) {
            if (s->id != id && s->data.name.compare(name, Qt::CaseInsensitive) == 0) {
                qWarning("memory server: the sheet name \"%s\" is taken", qUtf8Printable(name));
                return false;
            }
        }
        sheet->data.name = name;
        return true;
    }

    std::optional<Area> usedArea(SheetId id) override {
        OpenSheet *sheet = alive("usedArea") ? findSheet(id) : nullptr;
        if (!sheet)
            return std::nullopt;
        return sheet->data.usedArea();
    }

    QVariant cellValue(SheetId id, int row, int column) override {
        OpenSheet *sheet = alive("cellValue") ? findSheet(id) : nullptr;
        return sheet ? sheet->data.value(row, column) : QVariant();
    }

    std::optional<Excel::Backend::Cell> firstFilledCell(SheetId id, const Area &area,
                                                        bool byColumns) override {
        OpenSheet *sheet = alive("firstFilledCell") ? findSheet(id) : nullptr;
        if (!sheet)
            return std::nullopt;
        // Scans every cell of the sheet and keeps the one inside area that comes first in
        // row-major order, or in column-major order when byColumns holds. For example, with B1 and
        // A2 filled, rows first give B1 and columns first give A2.
        std::optional<Excel::Backend::Cell> best;
        for (const auto &[at, value] : sheet->data.cells) {
            const auto [r, c] = at;
            if (r < area.row || r > area.lastRow() || c < area.column || c > area.lastColumn() ||
                !value.isValid())
                continue;
            const auto key = [&](int row, int column) {
                return byColumns ? std::pair(column, row) : std::pair(row, column);
            };
            if (!best || key(r, c) < key(best->row, best->column))
                best = Excel::Backend::Cell{r, c};
        }
        return best;
    }

    bool copyRange(SheetId from, const Area &source, SheetId to, int row, int column) override {
        OpenSheet *src = alive("copyRange") ? findSheet(from) : nullptr;
        OpenSheet *dst = src ? findSheet(to) : nullptr;
        // Fails unless both sheets exist, the source has at least one row and one column, and the
        // whole target lies between 1 and the server's limits.
        if (!dst || source.rows < 1 || source.columns < 1 || row < 1 || column < 1 ||
            row + source.rows - 1 > rowLimit || column + source.columns - 1 > columnLimit)
            return false;
        // Read first: source and target may overlap on one sheet.
        std::vector<std::pair<std::pair<int, int>, QVariant>> block;
        // cells is ordered by (row, column), so the scan starts at the source's first row, stops
        // past its last row, and filters by column.
        for (auto it = src->data.cells.lower_bound({source.row, 0});
             it != src->data.cells.end() && it->first.first <= source.lastRow(); ++it) {
            if (it->first.second >= source.column && it->first.second <= source.lastColumn())
                block.push_back({{it->first.first - source.row + row,
                                  it->first.second - source.column + column},
                                 it->second});
        }
        // Blank source cells clear the target cells they land on.
        for (auto it = dst->data.cells.lower_bound({row, 0});
             it != dst->data.cells.end() && it->first.first <= row + source.rows - 1;) {
            if (it->first.second >= column && it->first.second < column + source.columns)
                it = dst->data.cells.erase(it);
            else
                ++it;
        }
        // Writing comes after clearing, so the target area ends up exactly as the source was.
        for (const auto &[key, value] : block)
            dst->data.cells[key] = value;
        // Only the part of the source's formatted area inside source moves, offset like the cells,
        // and it widens any formatted area the target already has. For example, formatted B2:D4
        // with source C3:E5 copied to A1 carries C3:D4 to A1:B2.
        if (src->data.formatted) {
            const Area f = *src->data.formatted;
            const int r1 = qMax(f.row, source.row), c1 = qMax(f.column, source.column);
            const int r2 = qMin(f.lastRow(), source.lastRow());
            const int c2 = qMin(f.lastColumn(), source.lastColumn());
            if (r1 <= r2 && c1 <= c2) {
                const Area moved{r1 - source.row + row, c1 - source.column + column, r2 - r1 + 1,
                                 c2 - c1 + 1};
                dst->data.formatted =
                    dst->data.formatted ? unite(*dst->data.formatted, moved) : moved;
            }
        }
        return true;
    }

    bool copySheet(SheetId from, SheetId to) override {
        OpenSheet *src = alive("copySheet") ? findSheet(from) : nullptr;
        OpenSheet *dst = src ? findSheet(to) : nullptr;
        if (!dst)
            return false;
        // The cells, the formatted area and the chart flag are copied, but the name is not.
        // Copying a sheet onto itself changes nothing.
        if (src != dst) {
            dst->data.cells = src->data.cells;
            dst->data.formatted = src->data.formatted;
            dst->data.chart = src->data.chart;
        }
        return true;
    }

    bool activateSheet(SheetId id) override {
        OpenBook *book = nullptr;
        if (!alive("activateSheet") || !findSheet(id, &book))
            return false;
        book->active = id;
        return true;
    }

    std::optional<bool> date1904(BookId id) override {
        OpenBook *book = alive("date1904") ? findBook(id) : nullptr;
        if (!book)
            return std::nullopt;
        return book->date1904;
    }

    bool setDate1904(BookId id, bool on) override {
        OpenBook *book = alive("setDate1904") ? findBook(id) : nullptr;
        if (!book)
            return false;
        book->date1904 = on;
        return true;
    }

    bool shiftDates(SheetId id, const Area &, int) override {
        // No cell has a date format here.
        return alive("shiftDates") && findSheet(id);
    }

    bool isChartSheet(SheetId id) override {
        OpenSheet *sheet = alive("isChartSheet") ? findSheet(id) : nullptr;
        return sheet && sheet->data.chart;
    }

    void quit() override {
        // The factory counts one quit per server however often quit() is called. All books are
        // dropped, and later calls that go through alive() fail.
        if (!ended)
            factory->noteEnded(true);
        ended = true;
        books.clear();
    }

private:
    // Sheets are held through shared_ptr, so each OpenSheet keeps its address while the vector
    // grows or shrinks. findSheet hands out raw pointers to it.
    struct OpenSheet {
        SheetId id = 0;
        Sheet data;
    };
    struct OpenBook {
        std::vector<std::shared_ptr<OpenSheet>> sheets;
        SheetId active = 0;
        bool date1904 = false;
    };

    bool alive(const char *what) {
        if (ended)
            qWarning("memory server: %s after quit", what);
        return !ended;
    }

    // The book's id is drawn from the same counter after its sheets' ids, so no book id equals a
    // sheet id. The book must have at least one sheet, because front() is read.
    BookId addBook(const Book &book) {
        OpenBook open;
        for (const Sheet &s : book.sheets) {
            auto sheet = std::make_shared<OpenSheet>();
            sheet->id = nextId++;
            sheet->data = s;
            open.sheets.push_back(sheet);
        }
        open.active = open.sheets.front()->id;
        open.date1904 = book.date1904;
        const BookId id = nextId++;
        books.emplace(id, std::move(open));
        return id;
    }

    OpenBook *findBook(BookId id) {
        const auto it = books.find(id);
        if (it == books.end()) {
            qWarning("memory server: no open workbook %u", id);
            return nullptr;
        }
        return &it->second;
    }

    // Searches every open book, so a sheet is found from its id alone. owner, when given, is set
    // to the book that holds the sheet.
    OpenSheet *findSheet(SheetId id, OpenBook **owner = nullptr) {
        for (auto &[bookId, book] : books) {
            for (const auto &s : book.sheets) {
                if (s->id == id) {
                    if (owner)
                        *owner = &book;
                    return s.get();
                }
            }
        }
        qWarning("memory server: no sheet %u", id);
        return nullptr;
    }

    // Gives 0 when the id is not in the book.
    static int indexOf(const OpenBook &book, SheetId id) {
        for (size_t i = 0; i < book.sheets.size(); ++i)
            if (book.sheets[i]->id == id)
                return int(i);
        return 0;
    }
    static int activeIndex(const OpenBook &book) { return indexOf(book, book.active); }

    Factory *factory;
    int rowLimit;
    int columnLimit;
    bool ended = false;
    quint32 nextId = 1;
    std::map<BookId, OpenBook> books;
    std::unordered_map<std::string_view, int> counts;
    int total = 0;
    int death = 0; // the call at which it ends by itself, or 0
    bool died = false;
};

} // namespace

// ---- Factory ----

Factory::Factory() = default;

Factory::~Factory() {
    if (!installedId.isEmpty())
        setServerFactory(installedId, nullptr);
}

void Factory::install(const QString &classId) {
    installedId = classId;
    setServerFactory(classId, this);
}

// Plans a failure at exactly that call of member, while failFrom plans it at that call and every
// later one. A member of "*" matches every member and counts by the server's total instead.
void Factory::failAt(const QString &member, int call) {
    QMutexLocker lock(&mutex);
    plan.append(Plan{member, call, false});
}

void Factory::failFrom(const QString &member, int call) {
    QMutexLocker lock(&mutex);
    plan.append(Plan{member, call, true});
}

void Factory::setFailStart(bool fail) {
    QMutexLocker lock(&mutex);
    failStart = fail;
}

void Factory::setLimits(int rows, int columns) {
    QMutexLocker lock(&mutex);
    maxRows = rows;
    maxColumns = columns;
}

// Applies to the next server to start, which ends at call; the server after it ends at thenAt,
// where 0 means never. A call of 0 makes that next server fail to start and report itself as
// ended.
void Factory::dieAt(int call, int thenAt) {
    QMutexLocker lock(&mutex);
    dyingServer = startedCount + 1;
    dyingCall = call;
    nextDyingCall = thenAt;
}

// Clears the plan, the death settings and the logs. The started, running and quit counts and the
// limits are kept.
void Factory::reset() {
    QMutexLocker lock(&mutex);
    plan.clear();
    dyingServer = 0;
    dyingCall = 0;
    nextDyingCall = 0;
    failStart = false;
    callLog.clear();
    failureLog.clear();
    saved.clear();
    opened.clear();
}

QStringList Factory::calls() const {
    QMutexLocker lock(&mutex);
    QStringList list;
    list.reserve(qsizetype(callLog.size()));
    for (const char *member : callLog)
        list.append(QString::fromLatin1(member));
    return list;
}

int Factory::count(const QString &member) const {
    QMutexLocker lock(&mutex);
    // Counts by comparing the name's Latin-1 bytes with each logged member.
    const QByteArray name = member.toLatin1();
    return int(
        std::count_if(callLog.begin(), callLog.end(), [&](const char *m) { return name == m; }));
}

QStringList Factory::failures() const {
    QMutexLocker lock(&mutex);
    return failureLog;
}

QStringList Factory::savedFiles() const {
    QMutexLocker lock(&mutex);
    return saved;
}

QStringList Factory::openedFiles() const {
    QMutexLocker lock(&mutex);
    return opened;
}

int Factory::started() const {
    QMutexLocker lock(&mutex);
    return startedCount;
}

int Factory::running() const {
    QMutexLocker lock(&mutex);
    return runningCount;
}

int Factory::quitted() const {
    QMutexLocker lock(&mutex);
    return quitCount;
}

std::unique_ptr<Backend::Server> Factory::start(QString *error, bool *ended) {
    QMutexLocker lock(&mutex);
    if (ended)
        *ended = false;
    if (failStart) {
        if (error)
            *error = QStringLiteral("the memory server was told not to start");
        return nullptr;
    }
    ++startedCount;
    ++runningCount;
    // Servers are numbered by startedCount from 1. Server dyingServer gets dyingCall, the next one
    // gets nextDyingCall, and all others get -1, which is clamped to 0, meaning never. For
    // example, dieAt(5, 0) after two starts makes the third server end at its fifth call.
    int death = startedCount == dyingServer ? dyingCall : -1;
    if (dyingServer && startedCount == dyingServer + 1)
        death = nextDyingCall;
    // A death call of 0 for the dying server means it does not start at all. It still counts as
    // started, the running count is taken back, and *ended tells the caller.
    if (death == 0 && startedCount == dyingServer) {
        --runningCount;
        if (ended)
            *ended = true;
        if (error)
            *error = QStringLiteral("the memory server was told to end while it started");
        return nullptr;
    }
    death = qMax(death, 0);
    return std::make_unique<Server>(this, maxRows, maxColumns, death);
}

bool Factory::admit(const char *member, int call, int total) {
    QMutexLocker lock(&mutex);
    // The log keeps member's pointer, not a copy, so the string must stay valid as long as the log
    // is read. Every call is logged, including the ones the plan then refuses.
    callLog.push_back(member);
    if (plan.isEmpty())
        return true;
    // Plans are tried in order, and the first match refuses the call. Counts are per server: for
    // example, failFrom("cellValue", 2) lets the first cellValue of each server through and
    // refuses the rest.
    for (const Plan &p : std::as_const(plan)) {
        const bool any = p.member == u"*";
        if (!any && p.member != QLatin1String(member))
            continue;
        const int n = any ? total : call;
        if (n == p.call || (p.onwards && n > p.call)) {
            failureLog.append(QLatin1String(member));
            qWarning("memory server: %s fails (call %d, as told)", member, call);
            return false;
        }
    }
    return true;
}

void Factory::noteSaved(const QString &path) {
    QMutexLocker lock(&mutex);
    saved.append(path);
}

void Factory::noteOpened(const QString &path) {
    QMutexLocker lock(&mutex);
    opened.append(path);
}

// quit() reports true and raises the quit count, and destruction reports false and lowers the
// running count. A server that has quit therefore stays running until it is destroyed.
void Factory::noteEnded(bool quit) {
    QMutexLocker lock(&mutex);
    if (quit)
        ++quitCount;
    else
        --runningCount;
}

} // namespace Excel::Memory
