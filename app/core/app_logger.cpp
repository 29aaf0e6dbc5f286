/*
 * Turns log calls into Qt messages and Qt messages into finished lines. The level methods meet in
 * emitLine, which masks the text, looks up the channel's category and emits through QMessageLogger
 * if the level is enabled. Once installMessageHandler has run, these messages and Qt's own arrive
 * in handleMessage, which formats them and passes them to the writer or standard error. Categories
 * and writer are process-wide; only the category registry is locked, so the writer must be set
 * before other threads log.
 */
#include "core/app_logger.h"

#include "core/redactor.h"

#include <QLoggingCategory>
#include <QMutex>

#include <cstdio>
#include <map>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumivo {

namespace {

constexpr char kCategoryPrefix[] = "lumivo.";

struct CategoryRegistry {
    QMutex mutex;
    // Category names must outlive their categories, so both are kept here for good.
    std::map<QString, std::pair<std::unique_ptr<QByteArray>, std::unique_ptr<QLoggingCategory>>>
        byChannel;
};

CategoryRegistry& registry() {
    // Never deleted, so code that logs during static destruction still finds its category.
    static CategoryRegistry* r = new CategoryRegistry; // lives until the process ends
    return *r;
}

const char* levelTag(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
    case QtFatalMsg:
        return "ERROR";
    }
    return "INFO";
}

AppLogger::Writer& writer() {
    static AppLogger::Writer* w = new AppLogger::Writer; // set once, before any thread logs
    return *w;
}

void writeToStandardError(const QString& line) {
    // The newline is part of the same buffer, so line and ending go out in a single write.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    const QString line = AppLogger::formatMessage(type, context.category, msg);
#ifdef _WIN32
    // The developer log that an attached debugger reads.
    OutputDebugStringW(reinterpret_cast<const wchar_t*>((line + u'\n').utf16()));
#endif
    if (const AppLogger::Writer& w = writer())
        w(line);
    else
        writeToStandardError(line);
}

} // namespace

LogError::LogError(const std::exception& e)
    : m_text(QString::fromUtf8(e.what())) {}

const QLoggingCategory& AppLogger::category(const QString& channel) {
    auto& r = registry();
    QMutexLocker lock(&r.mutex);
    auto it = r.byChannel.find(channel);
    if (it == r.byChannel.end()) {
        auto name = std::make_unique<QByteArray>(kCategoryPrefix + channel.toUtf8());
        // QLoggingCategory keeps the name pointer it is given, not a copy. The name therefore sits
        // in its own heap object, whose address stays put when the unique_ptr moves into the map.
        // QtInfoMsg as threshold leaves debug off by default.
        auto cat = std::make_unique<QLoggingCategory>(name->constData(), QtInfoMsg);
        it = r.byChannel.emplace(channel, std::make_pair(std::move(name), std::move(cat))).first;
    }
    // The reference stays valid after the lock is released, because entries are never removed or
    // replaced.
    return *it->second.second;
}

void AppLogger::info(const QString& message, const QString& channel) {
    emitLine("INFO", channel, message, std::nullopt);
}

void AppLogger::warn(const QString& message, const LogError& error, const QString& channel) {
    emitLine("WARN", channel, message, error.text());
}

void AppLogger::error(const QString& message, const LogError& error, const QString& channel) {
    emitLine("ERROR", channel, message, error.text());
}

void AppLogger::debug(const QString& message, const QString& channel) {
    emitLine("DEBUG", channel, message, std::nullopt);
}

void AppLogger::emitLine(const char* level, const QString& channel, const QString& message,
                         const std::optional<QString>& error) {
    // Message and error text are masked separately, before they are joined.
    QString line = Redactor::text(message);
    if (error)
        line += QStringLiteral(" | ") + Redactor::text(*error);
    const QLoggingCategory& cat = category(channel);
    const QByteArray utf8 = line.toUtf8();
    const std::string_view tag(level);
    if (tag == "DEBUG") {
        // A QMessageLogger given only a category name does not consult the filter rules, so each
        // branch asks the category first. The text goes through "%s" so that percent signs in it
        // are not read as format directives.
        if (cat.isDebugEnabled())
            QMessageLogger(nullptr, 0, nullptr, cat.categoryName()).debug("%s", utf8.constData());
    } else if (tag == "INFO") {
        if (cat.isInfoEnabled())
            QMessageLogger(nullptr, 0, nullptr, cat.categoryName()).info("%s", utf8.constData());
    } else if (tag == "WARN") {
        if (cat.isWarningEnabled())
            QMessageLogger(nullptr, 0, nullptr, cat.categoryName()).warning("%s", utf8.constData());
    } else if (cat.isCriticalEnabled()) {
        QMessageLogger(nullptr, 0, nullptr, cat.categoryName()).critical("%s", utf8.constData());
    }
}

QString AppLogger::formatMessage(QtMsgType type, const char* category, const QString& msg) {
    QString channel = QString::fromUtf8(category ? category : "default");
    // "lumivo.Player" becomes "Player", "default" becomes the default channel, and "qml" becomes
    // "Qt/qml". sizeof counts the terminating zero, hence the minus one.
    if (channel.startsWith(QLatin1String(kCategoryPrefix)))
        channel = channel.mid(int(sizeof(kCategoryPrefix)) - 1);
    else if (channel == u"default")
        channel = kDefaultChannel;
    else
        channel = QStringLiteral("Qt/") + channel;
    // Masks again because Qt's own messages never pass through emitLine. The multi-argument arg
    // replaces all markers in one pass, so a "%1" inside a message stays literal.
    return QStringLiteral("Lumivo/%1 [%2] %3")
        .arg(channel, QLatin1String(levelTag(type)), Redactor::text(msg));
}

void AppLogger::installMessageHandler(Writer w) {
    // The writer is stored before the handler goes live, so the first routed message already finds
    // it.
    writer() = std::move(w);
    qInstallMessageHandler(&handleMessage);
}

} // namespace lumivo
