#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

// The in-memory log: the latest 1000 lines of every message of the process.
class XLogStore {
public:
    static XLogStore *create(int reset);
    static XLogStore *get();
    static int release();

    void append(const QString &line);
    QStringList snapshot();

private:
    XLogStore() = default;
    QStringList lines;
    QMutex mutex;
};

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// The program's own information stream: a text value is written in double quotes
// (inner quotes unchanged), a fixed text as it stands, a number as its digits, and
// one blank after every item. The line goes to the log when the last copy of the
// stream is destroyed.
class XInfoStream {
public:
    XInfoStream();
    XInfoStream(const XInfoStream &other);
    ~XInfoStream();
    XInfoStream &operator=(const XInfoStream &) = delete;

    XInfoStream &operator<<(const QString &text);
    XInfoStream &operator<<(const char *text);
    XInfoStream &operator<<(int value);
    XInfoStream &operator<<(long value);
    XInfoStream &operator<<(unsigned int value);
    XInfoStream &operator<<(unsigned long value);
    XInfoStream &operator<<(long long value);
    XInfoStream &operator<<(unsigned long long value);
    // A flag or a single character would come out as a number: not an item.
    XInfoStream &operator<<(bool) = delete;
    XInfoStream &operator<<(char) = delete;

private:
    struct Line;
    std::shared_ptr<Line> line;
};

XInfoStream xInfo();
