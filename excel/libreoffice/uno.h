/*
 * Converts strings between Qt and UNO, and builds property sequences for UNO calls.
 */
#pragma once

// Small bridges between Qt and UNO types.

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

#include <QString>

#include <initializer_list>
#include <utility>

namespace PartkitLo {

using rtl::OUString;

// Both types hold UTF-16 units, so the units are taken as they are, with the length given.
inline OUString ustr(const QString &s) {
    return OUString(reinterpret_cast<const sal_Unicode *>(s.utf16()), sal_Int32(s.size()));
}

inline QString qstr(const OUString &s) {
    return QString(reinterpret_cast<const QChar *>(s.getStr()), s.getLength());
}

// The name must be ASCII, as createFromAscii reads it.
inline css::beans::PropertyValue prop(const char *name, const css::uno::Any &value) {
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// Keeps the order of the list.
inline css::uno::Sequence<css::beans::PropertyValue>
props(std::initializer_list<css::beans::PropertyValue> list) {
    css::uno::Sequence<css::beans::PropertyValue> seq(sal_Int32(list.size()));
    css::beans::PropertyValue *out = seq.getArray();
    for (const auto &p : list)
        *out++ = p;
    return seq;
}

} // namespace PartkitLo
