// Costs of the LibreOffice backend on a generated 100,001 x 10 sheet, through
// the Excel wrappers: server start, open, the blank test of every row, one
// 1,000 x 10 piece made, copied, saved and closed, and the server's peak memory.

#include "excel/excel.h"
#include "platform/com.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

QString column(int n) {
    QString s;
    while (n > 0) {
        const int d = (n - 1) % 26 + 1;
        s.prepend(QChar(u'A' + d - 1));
        n = (n - d) / 26;
    }
    return s;
}

QString cell(int row, int col) {
    return column(col) + QString::number(row);
}

// Peak resident memory (kB) of this process's servers.
QList<qint64> serverPeaks() {
    QList<qint64> peaks;
    const QByteArray prefix = QStringLiteral("partkit_%1_").arg(::getpid()).toLatin1();
    for (const QString &e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(e));
        if (!cmd.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = cmd.readAll();
        if (!line.contains(prefix) || !line.contains("soffice"))
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(e));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &l : status.readAll().split('\n'))
            if (l.startsWith("VmHWM:"))
                peaks << l.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return peaks;
}

double ms(const QElapsedTimer &t) {
    return t.nsecsElapsed() / 1e6;
}

bool makeSource(const QString &file) {
    if (QFileInfo(file).size() > 0)
        return true;
    const char *script = R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Data")
ws.append(["id", "name", "amount", "price", "qty", "city", "code", "ratio", "flag", "note"])
base = datetime.date(2020, 1, 1)
for i in range(1, 100001):
    ws.append([i, "name %d" % i, i * 1.5, (i % 97) + 0.25, i % 13, "city %d" % (i % 50),
               "C%06d" % i, i / 100001.0, i % 2, "x"])
wb.save(sys.argv[1])
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), file});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED);
    const QString cache = QDir(QCoreApplication::applicationDirPath())
                              .filePath(QStringLiteral("bench-100001x10.xlsx"));
    std::printf("generating %s ...\n", qPrintable(cache));
    std::fflush(stdout);
    if (!makeSource(cache)) {
        std::printf("could not generate the source\n");
        return 1;
    }
    QTemporaryDir out;

    QElapsedTimer t;
    t.start();
    auto first = std::make_unique<Excel::Application>();
    std::printf("first server start to connected (makes the profile template): %8.1f ms\n", ms(t));
    if (first->isNull())
        return 1;
    first->Quit();
    first.reset();

    t.restart();
    Excel::Application excel;
    std::printf("server start to connected:                                   %8.1f ms\n", ms(t));
    std::unique_ptr<Excel::Workbooks> books(excel.Workbooks());

    t.restart();
    std::unique_ptr<Excel::Workbook> source(books->Open(cache));
    std::printf("open 100,001 x 10 xlsx:                                      %8.1f ms\n", ms(t));
    if (!source)
        return 1;
    std::unique_ptr<Excel::Sheets> sheets(source->Worksheets());
    std::unique_ptr<Excel::_Worksheet> sheet(sheets->Item(1));

    for (int pass = 1; pass <= 2; ++pass) {
        t.restart();
        int nonEmpty = 0;
        for (int r = 1; r <= 100001; ++r) {
            for (int c = 1; c <= 10; ++c) {
                std::unique_ptr<Excel::Range> range(sheet->Range(cell(r, c)));
                const QVariant v = range ? range->Value() : QVariant();
                if (v.isValid() && !v.isNull()) {
                    ++nonEmpty;
                    break;
                }
            }
        }
        std::printf("blank test of every row, pass %d (%d non-empty rows):       %8.1f ms\n", pass,
                    nonEmpty, ms(t));
    }
    {
        // A sheet whose rows are blank: every cell of every row is tested.
        t.restart();
        std::unique_ptr<Excel::Workbook> blank(books->Add());
        std::unique_ptr<Excel::Sheets> bs(blank->Worksheets());
        std::unique_ptr<Excel::_Worksheet> b1(bs->Item(1));
        int tested = 0;
        for (int r = 1; r <= 100001; ++r)
            for (int c = 1; c <= 10; ++c) {
                std::unique_ptr<Excel::Range> range(b1->Range(cell(r, c)));
                ++tested;
                if (range && range->Value().isValid())
                    break;
            }
        std::printf("blank test of 100,001 blank rows (%d cells):            %8.1f ms\n", tested,
                    ms(t));
        blank->Close();
    }

    {
        std::unique_ptr<Excel::Workbook> empty(books->Add());
        for (const char *name : {"e1.xlsx", "e2.xlsx", "e3.ods", "e4.xls"}) {
            t.restart();
            empty->SaveAs(out.filePath(QString::fromLatin1(name)));
            std::printf("save of an empty workbook as %s: %.1f ms\n", name, ms(t));
        }
        empty->Close();
    }
    QList<double> pieces;
    for (int i = 0; i < 6; ++i) {
        t.restart();
        std::unique_ptr<Excel::Workbook> piece(books->Add());
        std::unique_ptr<Excel::Sheets> ps(piece->Worksheets());
        std::unique_ptr<Excel::_Worksheet> p1(ps->Item(1));
        const int first = 2 + i * 1000 * 16;
        std::unique_ptr<Excel::Range> from(
            sheet->Range(cell(first, 1) + u':' + cell(first + 999, 10)));
        std::unique_ptr<Excel::Range> to(p1->Range(QStringLiteral("A1:J1000")));
        const bool copied = from->Copy(to->asVariant());
        const bool saved = piece->SaveAs(out.filePath(QStringLiteral("piece%1.xlsx").arg(i)));
        piece->Close();
        pieces << ms(t);
        if (!copied || !saved)
            std::printf("piece %d failed\n", i);
    }
    std::printf("one 1,000 x 10 piece made, copied, saved, closed: first %.1f ms; then",
                pieces.first());
    for (int i = 1; i < pieces.size(); ++i)
        std::printf(" %.1f", pieces[i]);
    std::printf(" ms\n");
    for (qint64 kb : serverPeaks())
        std::printf("server peak memory (VmHWM):                                  %8.1f MB\n",
                    kb / 1024.0);

    source->Close();
    books->Close();
    t.restart();
    excel.Quit();
    std::printf("quit:                                                        %8.1f ms\n", ms(t));
    Platform::CoUninitialize();
    return 0;
}
