#pragma once

// What the wrapper tests share: the apartment of a job's thread, and one job
// with a workbook and its first sheet at hand.

#include "excel/excel.h"
#include "platform/com.h"

#include <memory>

// The apartment that a job's thread enters.
struct Apartment {
    Apartment() { Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED); }
    ~Apartment() { Platform::CoUninitialize(); }
};

template <typename T>
using Own = std::unique_ptr<T>;

// An application, its workbooks, one workbook (opened from path, or new when
// path is empty), its worksheets and its first sheet; what was not obtained
// stays null. Made inside an apartment.
struct WrapperJob {
    explicit WrapperJob(const QString &path = QString()) {
        books.reset(app.Workbooks());
        if (books)
            book.reset(path.isEmpty() ? books->Add() : books->Open(path));
        if (book)
            sheets.reset(book->Worksheets());
        if (sheets)
            sheet.reset(sheets->Item(1));
    }

    Excel::Application app;
    Own<Excel::Workbooks> books;
    Own<Excel::Workbook> book;
    Own<Excel::Sheets> sheets;
    Own<Excel::_Worksheet> sheet;
};
