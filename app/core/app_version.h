#pragma once

#include <QString>

namespace lumivo {

// The application's version as the runner sets it ("1.0.8+38": the version, then the
// build number after a plus sign), from the build's own version text.
struct AppVersion {
    QString version;
    // 0 when the text has none, or one that is not a number.
    qint64 build = 0;

    [[nodiscard]] static AppVersion parse(const QString& full);
    // The version the application runs with (empty when nobody set one).
    [[nodiscard]] static AppVersion running();
    // "1.0.8 (38)"; the version alone without a build number; empty without a version.
    [[nodiscard]] QString display() const;
};

} // namespace lumivo
