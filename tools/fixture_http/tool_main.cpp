/*
 * Holds what the fixture programs share: reading a fault from a query, writing JSON and running
 * the process. serve() blocks in the event loop, so everything else must be set up before it,
 * including the QCoreApplication.
 */
#include "tool_main.h"

#include <QCoreApplication>

#ifdef __linux__
#include <sys/prctl.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>

namespace lumivo::tools {

Fault Fault::fromQuery(const QUrlQuery& query) {
    Fault f;
    f.name = query.queryItemValue(QStringLiteral("fault"));
    if (f.name.isEmpty())
        f.name = QStringLiteral("none");
    // A missing or unreadable number becomes 0.
    f.ms = query.queryItemValue(QStringLiteral("ms")).toInt();
    f.bytes = query.queryItemValue(QStringLiteral("bytes")).toLongLong();
    f.code = query.queryItemValue(QStringLiteral("code")).toInt();
    f.action = query.queryItemValue(QStringLiteral("action"));
    // The default decoding may leave some percent escapes in the text.
    f.message = query.queryItemValue(QStringLiteral("message"), QUrl::FullyDecoded);
    const QString framing = query.queryItemValue(QStringLiteral("framing"));
    if (!framing.isEmpty())
        f.framing = framing;
    return f;
}

QByteArray jsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        // Without the cast, UTF-8 bytes above 0x7F could be negative and be escaped as control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[u >> 4];
            out += "0123456789abcdef"[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

QByteArray paddedJsonList(qint64 bytes) {
    QByteArray out = "[";
    const QByteArray item = R"({"stream_id":1,"name":"relleno"})";
    // The 2 leaves room for a comma and the closing bracket. For 100 bytes, three 32-byte items
    // fit exactly; for 50, one fits and 16 spaces follow. Below 2 the result is still "[]".
    while (out.size() + item.size() + 2 <= bytes) {
        if (out.size() > 1)
            out += ',';
        out += item;
    }
    out += ']';
    while (out.size() < bytes)
        out.insert(out.size() - 1, ' ');
    return out;
}

int serve(test::FixtureServer& server) {
#ifdef __linux__
    // A test that dies without stopping its fixture must not leave it running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl() took effect, and then no signal would come.
    if (getppid() == 1)
        return 0;
#endif
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    std::signal(SIGINT, [](int) { std::_Exit(0); });
    std::printf("%u\n", unsigned(server.port()));
    // Output to a pipe is buffered, so a waiting parent would not see the port without this.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace lumivo::tools
