/*
 * Splits a version text at its first plus sign into version and build number, and joins them again
 * for display.
 */
#include "core/app_version.h"

#include <QCoreApplication>

namespace lumivo {

AppVersion AppVersion::parse(const QString& full) {
    const QString text = full.trimmed();
    const qsizetype plus = text.indexOf(u'+');
    AppVersion parsed;
    parsed.version = plus < 0 ? text : text.left(plus);
    bool ok = false;
    const qint64 build = plus < 0 ? 0 : text.mid(plus + 1).toLongLong(&ok);
    // "1.4.0+27" gives build 27; a missing or non-numeric build gives 0, which display leaves out.
    parsed.build = ok ? build : 0;
    return parsed;
}

AppVersion AppVersion::running() {
    return parse(QCoreApplication::applicationVersion());
}

QString AppVersion::display() const {
    if (version.isEmpty())
        return {};
    if (build <= 0)
        return version;
    return version + QStringLiteral(" (%1)").arg(build);
}

} // namespace lumivo
