// Times the pass that every written xlsx gets (unpack, mend, check, pack) on
// a package of a 100,000 x 10 sheet and a small one: once with nothing to
// mend, once with one cell of the small sheet given its kept result. The
// package is made by openpyxl unless one is named on the command line.

#include "excel/libreoffice/xlsxpackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

bool makePackage(const QString &path) {
    const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "wb = openpyxl.Workbook(write_only=True)\n"
        "ws = wb.create_sheet('Big')\n"
        "for r in range(100000):\n"
        "    ws.append([r * 10 + c if c % 3 else 'text %d' % r for c in range(10)])\n"
        "small = wb.create_sheet('Small')\n"
        "small.append(['=1+1', 'x'])\n"
        "wb.save(sys.argv[1])\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    QString source = app.arguments().value(1);
    if (source.isEmpty()) {
        source = temp.filePath(QStringLiteral("big.xlsx"));
        if (!makePackage(source)) {
            std::fprintf(stderr, "the package was not made\n");
            return 1;
        }
    }
    const int small = app.arguments().value(2, QStringLiteral("1")).toInt();
    const QString work = temp.filePath(QStringLiteral("work.xlsx"));
    std::printf("package %s, %lld bytes\n", qPrintable(source),
                static_cast<long long>(QFileInfo(source).size()));
    for (int mended = 0; mended < 2; ++mended) {
        PartkitLo::KeptResults kept;
        if (mended)
            kept[small].insert("A1", PartkitLo::KeptResult{"n", "7"});
        QList<qint64> times;
        for (int run = 0; run < 5; ++run) {
            QFile::remove(work);
            QFile::copy(source, work);
            QElapsedTimer clock;
            clock.start();
            QString reason;
            const bool ok = PartkitLo::mendXlsxPackage(work, kept, &reason);
            times << clock.elapsed();
            if (!ok) {
                std::fprintf(stderr, "the pass failed: %s\n", qPrintable(reason));
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("%s: median %lld ms, best %lld ms, written %lld bytes\n",
                    mended ? "one cell mended" : "nothing to mend",
                    static_cast<long long>(times.at(2)), static_cast<long long>(times.first()),
                    static_cast<long long>(QFileInfo(work).size()));
    }
    return 0;
}
