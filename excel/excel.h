#pragma once

// Typed wrappers of the spreadsheet automation objects that the engines use,
// with the members of Excel's object model of the same names. Every wrapper
// returned by a member is a new object that the caller deletes; it is missing
// when the pointer is null or isNull() holds. Every call must be made on the
// thread that made the Application; a failed call logs a warning and has no
// effect.

#include <QString>
#include <QVariant>

#include <memory>

namespace Excel {

namespace Backend {
class Server;
class ServerFactory;
} // namespace Backend

class Session;
class Workbooks;
class Workbook;
class Sheets;
class _Worksheet;
class Range;

// Excel.Application's class identifier.
inline constexpr char ApplicationClassId[] = "{00024500-0000-0000-c000-000000000046}";

// Replaces the backend that serves a class identifier (tests use it for the
// in-memory backend); null restores the default. Not owned.
void setServerFactory(const QString &classId, Backend::ServerFactory *factory);

// The common part of every wrapper.
class Object {
public:
    virtual ~Object();
    // One wrapper is one reference: a copy would end the server of the
    // Application it copies when it goes.
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;
    bool isNull() const;
    // The object as a variant, for members that take an object argument.
    QVariant asVariant() const;
    // Wrappers not yet deleted, over every thread: tests use it to show that
    // an operation releases what it obtains.
    static int liveCount();
    // Whether the server behind this object ended by itself (it crashed or
    // was stopped when it no longer answered), not by Quit: what it held is
    // lost, and every later call fails.
    bool serverLost() const;

protected:
    explicit Object(std::shared_ptr<Session> session);
    // The server for one call of member, or null (with a warning) when the call
    // may not be made; null without one when the object is missing.
    Backend::Server *server(const char *member) const;
    std::shared_ptr<Session> session;
};

class Application : public Object {
public:
    // A new server instance for the class identifier; missing when it does not
    // start, or when the calling thread is not inside an apartment.
    Application();
    explicit Application(const QString &classId);
    // Deleted on its own thread, ends the server as Quit does; wrappers left
    // over then fail. Elsewhere the server ends with the last wrapper.
    ~Application() override;

    // Also true for an Application that is missing because its server began
    // and ended by itself before it answered.
    bool serverLost() const;
    void setVisible(bool visible);
    void setDisplayAlerts(bool displayAlerts);
    Excel::Workbooks *Workbooks();
    void Quit();

private:
    struct Started {
        explicit Started(const QString &classId);
        bool ended = false;
        std::shared_ptr<Session> session;
    };
    explicit Application(Started started);
    bool endedWhileStarting = false;
};

class Workbooks : public Object {
public:
    explicit Workbooks(std::shared_ptr<Session> session);
    Excel::Workbook *Add();
    Excel::Workbook *Open(const QString &Filename);
    // Closes every open workbook without saving it.
    void Close();
};

class Workbook : public Object {
public:
    Workbook(std::shared_ptr<Session> session, quint32 book);
    // Worksheets leaves out chart sheets; Sheets holds every sheet.
    Excel::Sheets *Worksheets();
    Excel::Sheets *Sheets();
    // True only when the file was written whole.
    bool SaveAs(const QVariant &Filename);
    // The 1904 date system (serial 0 is 1904-01-01) rather than the 1900 one,
    // as Excel's Workbook.Date1904. Setting it keeps the serial numbers, so
    // the dates shown move by four years; true when it took.
    // ok, when given, tells whether the system was read at all.
    bool Date1904(bool *ok = nullptr);
    bool setDate1904(bool on);
    void Close();

private:
    quint32 book = 0;
};

class Sheets : public Object {
public:
    // With worksheetsOnly, chart sheets are not counted and not served.
    Sheets(std::shared_ptr<Session> session, quint32 book, bool worksheetsOnly = false);
    int Count();
    // Index from 1.
    Excel::_Worksheet *Item(const QVariant &Index);
    Excel::_Worksheet *Add();

private:
    // The handle of the index-th sheet of this collection, 0 when none.
    quint32 sheetAt(Backend::Server *s, int index);
    quint32 book = 0;
    bool worksheetsOnly = false;
};

class _Worksheet : public Object {
public:
    _Worksheet(std::shared_ptr<Session> session, quint32 sheet);
    QString Name();
    void setName(const QString &name);
    Excel::Range *Cells();
    Excel::Range *UsedRange();
    // An A1 address such as "B5" or "B5:D9"; missing when it names no cells.
    Excel::Range *Range(const QVariant &Cell1);
    void Select();
    // Pastes what was copied last in this Application at the sheet's selection;
    // true only when it arrived whole.
    bool Paste();
    void Delete();

private:
    quint32 sheet = 0;
};

class Range : public Object {
public:
    enum class Kind { Cells, Rows, Columns };
    // Excel's XlSearchOrder.
    enum class SearchOrder { ByRows = 1, ByColumns = 2 };
    Range(std::shared_ptr<Session> session, quint32 sheet, int row, int column, int rows,
          int columns, Kind kind = Kind::Cells, bool wholeSheet = false);

    int Row();
    int Column();
    Excel::Range *Rows();
    Excel::Range *Columns();
    // Cells, or rows of a Rows() object, or columns of a Columns() object.
    int Count();
    // One cell: invalid when empty. Several: a list of rows of values.
    QVariant Value();
    // The first cell that holds something (a value, a text, a formula; the
    // cells whose Value is valid), row after row or column after column from
    // the range's first cell, as Find("*") with LookIn formulas searches;
    // missing when there is none. One call, whatever the range's size.
    Excel::Range *Find(SearchOrder order);
    // Holds the cells for a later Paste; never the desktop clipboard.
    void Copy();
    // Copies the cells so that their first cell lands at the destination's first cell.
    bool Copy(const QVariant &Destination);
    // Not Excel's: the same copy, with the drawing objects (pictures, charts,
    // shapes) whose top-left cell lies in Drawings, a range of the same sheet,
    // in place of the ones the cells hold: each lands where the copy moves its
    // cell (on the first row or column of the destination when that lies
    // before it), whatever cells it covers.
    bool CopyWithDrawings(const QVariant &Destination, const QVariant &Drawings);
    // Not Excel's: adds days to every date constant of the range (numbers in
    // a date format; times of day alone and formulas stay), so that dates
    // copied from a workbook in the other date system show what they showed.
    bool ShiftDates(int days);

private:
    quint32 sheet = 0;
    int row = 1;
    int column = 1;
    int rows = 0;
    int columns = 0;
    Kind kind = Kind::Cells;
    bool wholeSheet = false;
};

} // namespace Excel

Q_DECLARE_METATYPE(Excel::Object *)
