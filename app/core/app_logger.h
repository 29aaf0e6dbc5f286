#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QLoggingCategory;

namespace lumivo {

// The error part of a log line: whatever the failing object says of itself.
class LogError {
public:
    LogError() = default;
    LogError(const QString& description)
        : m_text(description) {}
    LogError(const char* description)
        : m_text(QString::fromUtf8(description)) {}
    LogError(const std::exception& e);
    template <typename T>
    requires requires(const T& t) {
        { t.toString() } -> std::convertible_to<QString>;
    }
    LogError(const T& error)
        : m_text(error.toString()) {}

    [[nodiscard]] const std::optional<QString>& text() const { return m_text; }

private:
    std::optional<QString> m_text;
};

// The one logger of the system: one line per event under a channel name, secrets
// masked before anything is written. Each channel is a Qt logging category
// ("lumivo.<channel>"), so Qt's own filtering rules apply to it.
class AppLogger {
public:
    static inline const QString kDefaultChannel = QStringLiteral("Lumivo");

    static void info(const QString& message, const QString& channel);
    static void warn(const QString& message, const LogError& error = {},
                     const QString& channel = kDefaultChannel);
    static void error(const QString& message, const LogError& error,
                      const QString& channel = kDefaultChannel);
    static void debug(const QString& message, const QString& channel);

    // Where finished console lines go; standard error unless a writer is given.
    using Writer = std::function<void(const QString& line)>;

    // Routes every Qt message of the process (Qt's own warnings, QML warnings, and our
    // own lines) through the redactor and writes it as "Lumivo/<channel> [LEVEL] text".
    // Debug lines of our channels are off unless a logging rule turns them on
    // ("lumivo.*.debug=true"), so by default they reach no console.
    static void installMessageHandler(Writer writer = {});

    // The console form of one Qt message; exposed so tests can check it.
    [[nodiscard]] static QString formatMessage(QtMsgType type, const char* category,
                                               const QString& msg);

    // The logging category of a channel, created on first use and kept for the process.
    static const QLoggingCategory& category(const QString& channel);

private:
    static void emitLine(const char* level, const QString& channel, const QString& message,
                         const std::optional<QString>& error);
};

} // namespace lumivo
