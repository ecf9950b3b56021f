#include "util/paths.h"

#include <QDir>
#include <QTest>

class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    void joinPathUsesNativeSeparator();
};

void TestPaths::joinPathUsesNativeSeparator()
{
    QCOMPARE(joinPath(QStringLiteral("/out/"), QStringLiteral("/a.xls")),
             QStringLiteral("/out") + QDir::separator() + QStringLiteral("a.xls"));
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
