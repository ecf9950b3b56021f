#pragma once

#include <QJsonObject>
#include <QString>

// The split settings.
class XCfgSheetcut {
public:
    XCfgSheetcut() = default;
    XCfgSheetcut(const XCfgSheetcut &) = default;
    XCfgSheetcut &operator=(const XCfgSheetcut &) = default;
    virtual ~XCfgSheetcut() = default;

    virtual int load(QJsonObject &obj);
    virtual int save(QJsonObject &obj);
    // Every separator in File and Path becomes the platform's own.
    void toNativeSeparators();

    QString File;
    QString Path;
    bool SplitBySheet = false;
    int SheetNum = 0;
    bool SplitByLine = false;
    int LineNum = 0;
    bool SplitByEmptyLine = false;
    int EmptyLineNum = 0;
    bool SplitByColumn = false;
    int ColumnNum = 0;
    bool SplitByEmptyColumn = false;
    int EmptyColumnNum = 0;
};

// The join settings.
class XCfgExcelJoin {
public:
    XCfgExcelJoin() = default;
    XCfgExcelJoin(const XCfgExcelJoin &) = default;
    XCfgExcelJoin &operator=(const XCfgExcelJoin &) = default;
    virtual ~XCfgExcelJoin() = default;

    virtual int load(QJsonObject &obj);
    virtual int save(QJsonObject &obj);
    // Every separator in EntireFile becomes the platform's own.
    void toNativeSeparators();

    QString EntireFile;
    int JoinWay = 1; // 1 by sheet, 2 by rows, 3 by columns
    bool AddEmptyLine = false;
    int EmptyLineNum = 0;
    bool DeleteHead = false;
    bool AddEmptyColumn = false;
    int EmptyColumnNum = 0;
};

// The one configuration store of the process: the window that stored last and
// the settings of both tools. Used on the UI thread only.
class XCfg {
public:
    static XCfg *create(int reset);
    static XCfg *get();
    static int release();

    int load(const QString &path);
    int save(const QString &path);

    QString form;
    XCfgSheetcut split;
    XCfgExcelJoin join;

private:
    XCfg() = default;
};
