// Runs one split or join job as the windows run it and prints its records, one
// JSON object a line; the program's log goes to standard error. The tests run
// it as another user and kill it mid-job.
//
//   partkit_jobrunner split CFG.json   (the "sheetcut" settings object)
//   partkit_jobrunner join CFG.json    (the "exceljoin" settings, plus "sources")

#include "join/exceljointask.h"
#include "split/sheetcuttask.h"
#include "tasks/xtaskpool.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

void print(const QJsonObject &object) {
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

void toStderr(QtMsgType, const QMessageLogContext &, const QString &message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(toStderr);
    registerMetaTypes();
    if (argc < 3)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    const bool split = qstrcmp(argv[1], "split") == 0;

    FileTask *task = nullptr;
    QList<FileTreeItem *> rows; // keys only, never dereferenced
    if (split) {
        auto *t = new SheetcutTask;
        t->cfg.load(settings);
        task = t;
    } else {
        auto *t = new ExcelJoinTask;
        t->cfg.load(settings);
        const QJsonArray sources = settings.value(QStringLiteral("sources")).toArray();
        for (int i = 0; i < sources.size(); ++i) {
            rows << reinterpret_cast<FileTreeItem *>(quintptr(i + 1));
            t->items << qMakePair(sources.at(i).toString(), rows.last());
        }
        task = t;
    }
    QObject::connect(
        task, &FileTask::sign_task, task,
        [&](const FileTaskSign &s) {
            print(QJsonObject{{QStringLiteral("type"), s.type},
                              {QStringLiteral("result"), s.result},
                              {QStringLiteral("message"), s.message},
                              {QStringLiteral("written"), s.text2},
                              {QStringLiteral("item"), int(rows.indexOf(s.itemRef))}});
        },
        Qt::DirectConnection);
    XTaskPool pool;
    pool.setMaxThreadCount(1);
    pool.start(task);
    pool.waitForDone();
    const int result = task->result;
    delete task;
    return result < 0 ? 1 : 0;
}
