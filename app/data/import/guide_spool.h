#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdint>

struct sqlite3;

namespace lumivo {

struct XmltvProgrammeView;

// The programmes of a guide while it is read: appended to a temporary file as compact
// records, in the guide's order, so memory stays flat whatever the guide's size and the
// database is not touched (nor locked) during the download. At the end they go into
// the catalog in one statement that reads them back in the same order.
class GuideSpool {
public:
    // Opens the file; throws std::runtime_error when it cannot.
    GuideSpool();
    ~GuideSpool();
    GuideSpool(const GuideSpool&) = delete;
    GuideSpool& operator=(const GuideSpool&) = delete;

    // Copies the programme's texts: they only live during the reader's callback.
    void add(const XmltvProgrammeView& programme);
    [[nodiscard]] qint64 count() const { return m_count; }

    // Writes every programme as a row of epg_programmes for the list and origin, in the
    // order they came, a later one with the same channel and start replacing an earlier
    // one. Runs inside the caller's transaction; reads the spool once.
    void insertInto(sqlite3* db, qint64 sourceId, qint64 origin);

private:
    class Feed;
    void flush();

    QTemporaryFile m_file;
    QByteArray m_buffer;
    qint64 m_count = 0;
};

} // namespace lumivo
