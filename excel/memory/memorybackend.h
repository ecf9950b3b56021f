#pragma once

// An in-memory spreadsheet server for tests: workbooks of sheets of cell
// values, kept in files of JSON text. It records every call the wrappers make
// and can be told to fail any of them, for the failure paths that a real
// server cannot be made to show.
//
// File form: {"sheets": [{"name": "Sheet1", "cells": {"B5": 1, "C5": "x"},
//                          "formatted": "A1:D20"}, ...], "date1904": true}
// "formatted" is an optional block of formatted cells that widens the used area;
// a sheet with "chart": true is a chart sheet; "date1904" is the date system.
// Cells have no number formats, so no cell is a date.
//
// Members are named as the wrappers name them: "Application.Workbooks",
// "Application.Quit", "Workbooks.Add", "Workbooks.Open", "Workbooks.Close",
// "Workbook.Worksheets", "Workbook.Sheets", "Workbook.SaveAs", "Workbook.Close",
// "Sheets.Count", "Sheets.Item", "Sheets.Add", "Worksheet.Name",
// "Worksheet.setName", "Worksheet.Cells", "Worksheet.UsedRange", "Worksheet.Range",
// "Worksheet.Select", "Worksheet.Paste", "Worksheet.Delete", "Range.Row",
// "Range.Column", "Range.Rows", "Range.Columns", "Range.Count", "Range.Value",
// "Range.Copy" (with and without a destination). A failed member gives a missing
// object, 0, an empty text, an invalid value, false, or no effect.
//
// Destroy every Application before its Factory.

#include "excel/backend.h"
#include "excel/excel.h"

#include <QMutex>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Excel::Memory {

struct Sheet {
    QString name;
    // (row, column) to value; an empty cell has no entry.
    std::map<std::pair<int, int>, QVariant> cells;
    std::optional<Backend::Area> formatted;
    bool chart = false;

    void set(int row, int column, const QVariant &value);
    QVariant value(int row, int column) const;
    // Cells with values and formatted cells; A1 alone on an empty sheet.
    Backend::Area usedArea() const;
};

struct Book {
    QList<Sheet> sheets;
    bool date1904 = false;

    // A book with sheets of these names.
    static Book withSheets(const QStringList &names);
    Sheet *sheet(const QString &name);
};

// Writes a book as JSON text; false when the file is not written.
bool writeBook(const QString &path, const Book &book);
// The book in a file, or nothing when the file is missing or not a book.
std::optional<Book> readBook(const QString &path);

// Starts in-memory servers and holds what tests tell them and learn from them.
// Safe to use from the test's thread while a job runs on another.
class Factory : public Backend::ServerFactory {
public:
    Factory();
    ~Factory() override;

    // Serves the class identifier until the factory is destroyed.
    void install(const QString &classId = QLatin1String(ApplicationClassId));

    // The call-th call of member (from 1, counted per server) fails. The member
    // "*" counts every call: failFrom("*", n) is a server that dies at its n-th call.
    void failAt(const QString &member, int call = 1);
    // The call-th call of member and every later one fail.
    void failFrom(const QString &member, int call = 1);
    // The next server started ends by itself at its call-th call: that call and
    // every later one fail, and the server reports that it has ended. Servers
    // started after it live, except with thenAt: the one started next ends at
    // its thenAt-th call too. A call of 0 is a server that ends while it
    // starts: no server is had, and the start says it ended.
    void dieAt(int call, int thenAt = 0);
    // No server starts.
    void setFailStart(bool fail);
    // Sheet size of later servers (Excel's: 1048576 rows, 16384 columns).
    void setLimits(int rows, int columns);
    // Forgets the failure plan and the records.
    void reset();

    // Members called (such as "Range.Copy"), in order, over every server.
    QStringList calls() const;
    int count(const QString &member) const;
    // Members that were made to fail, in order.
    QStringList failures() const;
    // Paths written by SaveAs and read by Open (as given to the server).
    QStringList savedFiles() const;
    QStringList openedFiles() const;
    // Servers started, and those still not destroyed.
    int started() const;
    int running() const;
    // Servers that were ended with Quit.
    int quitted() const;

    std::unique_ptr<Backend::Server> start(QString *error, bool *ended) override;

    // Used by the servers.
    struct Plan {
        QString member;
        int call = 1;
        bool onwards = false;
    };
    // member lives as long as the program (the wrappers pass literals).
    bool admit(const char *member, int call, int total);
    void noteSaved(const QString &path);
    void noteOpened(const QString &path);
    void noteEnded(bool quit);

private:
    mutable QMutex mutex;
    QString installedId;
    QList<Plan> plan;
    bool failStart = false;
    int dyingServer = 0; // index of the server that dies, from 1
    int dyingCall = 0;
    int nextDyingCall = 0; // of the server started after the dying one
    int maxRows = 1048576;
    int maxColumns = 16384;
    std::vector<const char *> callLog;
    QStringList failureLog;
    QStringList saved;
    QStringList opened;
    int startedCount = 0;
    int runningCount = 0;
    int quitCount = 0;
};

} // namespace Excel::Memory
