#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace lumivo::test {

// Collects every Qt message (and so every AppLogger line) written while it lives.
// Lines still reach the previous handler.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] QStringList linesContaining(const QString& text) const;
    void clear();
};

} // namespace lumivo::test
