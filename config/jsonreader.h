#pragma once

// The configuration file's own JSON reader, stricter than Qt's.

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// The root object of data (an array gives an empty one), or nothing when the
// text does not parse.
std::optional<QJsonObject> parseJsonRoot(const QByteArray &data);
