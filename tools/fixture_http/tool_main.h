#pragma once

#include "fixture_server.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

namespace lumivo::tools {

// A fault that a fixture program plays on demand, set by "GET /control?fault=…".
struct Fault {
    QString name = QStringLiteral("none");
    int ms = 0;
    qint64 bytes = 0;
    int code = 0;
    QString action; // empty: every request the program lets fail
    QString framing = QStringLiteral("length");
    QString message;

    static Fault fromQuery(const QUrlQuery& query);
    [[nodiscard]] bool active() const { return name != u"none"; }
};

// JSON string literal of a text, quotes included.
QByteArray jsonString(const QString& text);

// A JSON list of about `bytes` bytes: filler objects, well formed.
QByteArray paddedJsonList(qint64 bytes);

// Starts listening (port 0: one chosen by the system), prints the port on standard
// output when ready and runs the event loop until the process is stopped.
int serve(test::FixtureServer& server);

} // namespace lumivo::tools
