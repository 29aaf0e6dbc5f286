#pragma once

#include "fixture_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumivo::test {

// The bytes of a media fixture (TestEnvironment::mediaFixtures()); a missing file ends
// the test program.
[[nodiscard]] QByteArray mediaFixture(const QString& name);

// `body` answered whole with the given Content-Type.
[[nodiscard]] FixtureRoute mediaRoute(QByteArray body, QByteArray contentType);

// The first byte a request asks for with "Range: bytes=N-" or "bytes=N-M"; none when it
// asks for no range (or one this helper does not read).
[[nodiscard]] std::optional<qint64> rangeStart(const RecordedRequest& request);

// `body` answered as a web server answers a file: 206 with the asked range and its
// Content-Range, or 200 with the whole body; 416 for a start past the end. Players
// reconnect and seek with ranges.
[[nodiscard]] FixtureRoute rangedMedia(const QByteArray& body, const RecordedRequest& request,
                                       const QByteArray& contentType = "video/mp2t");

// A live media playlist of one-second segments at the given addresses, the first of
// them numbered `sequence`.
[[nodiscard]] QByteArray liveMediaPlaylist(const QList<QByteArray>& segments, int sequence);

} // namespace lumivo::test
