#include "frame/xlog.h"

#include <QDateTime>
#include <QMutexLocker>

#include <atomic>

namespace {

constexpr int kMaxLines = 1000;

// Guards the store's pointer and its lifetime. Framework threads may log at any
// moment, shutdown's release included: their message then reaches a live store
// or is dropped, never a deleted one. Nothing logs while holding it.
QBasicMutex g_storeLock;
// Written under the lock; read without it only to skip the work when there is none.
std::atomic<XLogStore *> g_store{nullptr};

QString typePrefix(int type) {
    switch (type) {
    case 0:
        return QStringLiteral("d ");
    case 1:
        return QStringLiteral("w ");
    case 2:
        return QStringLiteral("c ");
    case 3:
        return QStringLiteral("f ");
    case 4:
        return QStringLiteral("i ");
    default:
        return QStringLiteral("u ");
    }
}

} // namespace

XLogStore *XLogStore::create(int reset) {
    const QMutexLocker locker(&g_storeLock);
    if (reset > 0)
        delete g_store.exchange(nullptr);
    if (!g_store)
        g_store = new XLogStore;
    return g_store;
}

XLogStore *XLogStore::get() {
    return g_store;
}

int XLogStore::release() {
    const QMutexLocker locker(&g_storeLock);
    XLogStore *store = g_store.exchange(nullptr);
    if (!store)
        return 0;
    delete store;
    return 1;
}

void XLogStore::append(const QString &line) {
    QMutexLocker locker(&mutex);
    lines.append(line);
    if (lines.size() > kMaxLines)
        lines.removeFirst();
}

QStringList XLogStore::snapshot() {
    QMutexLocker locker(&mutex);
    return lines;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &msg) {
    if (!g_store)
        return;
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "));
    line += typePrefix(int(type));
    line += msg;
    const QMutexLocker locker(&g_storeLock);
    if (XLogStore *store = g_store)
        store->append(line);
}

struct XInfoStream::Line {
    QString text;

    ~Line() {
        // Through Qt's message output, so whatever handler is installed sees it
        // as an information message.
        QMessageLogContext context;
        qt_message_output(QtInfoMsg, context, text);
    }
};

XInfoStream::XInfoStream()
    : line(std::make_shared<Line>()) {}

XInfoStream::XInfoStream(const XInfoStream &other) = default;

XInfoStream::~XInfoStream() = default;

XInfoStream &XInfoStream::operator<<(const QString &text) {
    line->text += QLatin1Char('"');
    line->text += text;
    line->text += QLatin1String("\" ");
    return *this;
}

XInfoStream &XInfoStream::operator<<(const char *text) {
    line->text += QString::fromUtf8(text);
    line->text += QLatin1Char(' ');
    return *this;
}

XInfoStream &XInfoStream::operator<<(int value) {
    line->text += QString::number(value) + QLatin1Char(' ');
    return *this;
}

XInfoStream &XInfoStream::operator<<(long value) {
    line->text += QString::number(value) + QLatin1Char(' ');
    return *this;
}

XInfoStream &XInfoStream::operator<<(unsigned int value) {
    line->text += QString::number(value) + QLatin1Char(' ');
    return *this;
}

XInfoStream &XInfoStream::operator<<(unsigned long value) {
    line->text += QString::number(value) + QLatin1Char(' ');
    return *this;
}

XInfoStream &XInfoStream::operator<<(long long value) {
    line->text += QString::number(value) + QLatin1Char(' ');
    return *this;
}

XInfoStream &XInfoStream::operator<<(unsigned long long value) {
    line->text += QString::number(value) + QLatin1Char(' ');
    return *this;
}

XInfoStream xInfo() {
    return XInfoStream();
}
