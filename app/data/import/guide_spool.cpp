#include "data/import/guide_spool.h"

#include "data/db/row_feed.h"
#include "data/epg/xmltv_parser.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace lumivo {

namespace {

// Writes and reads go through buffers of this size: the file is touched in large pieces.
constexpr qsizetype kPiece = 1 << 20;
constexpr std::uint32_t kNoDescription = 0xFFFFFFFF;

// One record: this head, then the channel, title and description bytes.
struct RecordHead {
    qint64 startMs;
    qint64 stopMs;
    std::uint32_t channelSize;
    std::uint32_t titleSize;
    std::uint32_t descriptionSize; // kNoDescription: none
};

constexpr const char* kModule = "xmltv_spool_rows";
const std::string kSchema =
    "CREATE TABLE x(channel_id TEXT, start_utc INTEGER, stop_utc INTEGER, title TEXT, "
    "description TEXT)";
const std::string kInsert =
    "INSERT OR REPLACE INTO epg_programmes (source_id, channel_id, origin, start_utc, stop_utc, "
    "title, description) SELECT ?1, channel_id, ?2, start_utc, stop_utc, title, description "
    "FROM " +
    std::string(kModule);

void append(QByteArray& out, std::string_view text) {
    out.append(text.data(), qsizetype(text.size()));
}

} // namespace

// Reads the records back, in order, through a buffer that holds at least the current one.
class GuideSpool::Feed final : public RowFeed {
public:
    explicit Feed(QFile& file)
        : m_file(file) {}

    bool advance() override {
        m_at += m_size;
        if (!fill(sizeof(RecordHead)))
            return false;
        std::memcpy(&m_head, m_data.data() + m_at, sizeof m_head);
        const qsizetype description =
            m_head.descriptionSize == kNoDescription ? 0 : qsizetype(m_head.descriptionSize);
        m_size = qsizetype(sizeof m_head) + qsizetype(m_head.channelSize) +
                 qsizetype(m_head.titleSize) + description;
        if (!fill(m_size))
            throw std::runtime_error("guide spool cut short");
        return true;
    }

    void column(sqlite3_context* context, int column) const override {
        // The texts stay in the buffer until the next row, and SQLite has stored this
        // one by then.
        const char* texts = m_data.data() + m_at + sizeof m_head;
        switch (column) {
        case 0:
            sqlite3_result_text(context, texts, int(m_head.channelSize), SQLITE_STATIC);
            break;
        case 1:
            sqlite3_result_int64(context, m_head.startMs);
            break;
        case 2:
            sqlite3_result_int64(context, m_head.stopMs);
            break;
        case 3:
            sqlite3_result_text(context, texts + m_head.channelSize, int(m_head.titleSize),
                                SQLITE_STATIC);
            break;
        default:
            if (m_head.descriptionSize == kNoDescription)
                sqlite3_result_null(context);
            else
                sqlite3_result_text(context, texts + m_head.channelSize + m_head.titleSize,
                                    int(m_head.descriptionSize), SQLITE_STATIC);
            break;
        }
    }

private:
    // At least `size` bytes from the current record on in the buffer; false at the
    // file's end.
    bool fill(qsizetype size) {
        if (m_end - m_at >= size)
            return true;
        // What is left of the buffer moves to its front, and the rest is read behind it.
        std::memmove(m_data.data(), m_data.data() + m_at, size_t(m_end - m_at));
        m_end -= m_at;
        m_at = 0;
        if (qsizetype(m_data.size()) < size)
            m_data.resize(size_t(size));
        while (m_end < size) {
            const qint64 read = m_file.read(m_data.data() + m_end, qint64(m_data.size()) - m_end);
            if (read < 0)
                throw std::runtime_error("guide spool unreadable");
            if (read == 0)
                return false;
            m_end += qsizetype(read);
        }
        return true;
    }

    QFile& m_file;
    std::vector<char> m_data = std::vector<char>(size_t(kPiece));
    qsizetype m_end = 0; // of what the buffer holds
    qsizetype m_at = 0;  // the current record
    qsizetype m_size = 0;
    RecordHead m_head{};
};

GuideSpool::GuideSpool() {
    if (!m_file.open())
        throw std::runtime_error("no temporary file for the guide");
    m_buffer.reserve(kPiece + 4096);
}

GuideSpool::~GuideSpool() = default;

void GuideSpool::add(const XmltvProgrammeView& p) {
    RecordHead head{};
    head.startMs = p.startMs;
    head.stopMs = p.stopMs;
    head.channelSize = std::uint32_t(p.channel.size());
    head.titleSize = std::uint32_t(p.title.size());
    head.descriptionSize = p.description ? std::uint32_t(p.description->size()) : kNoDescription;
    m_buffer.append(reinterpret_cast<const char*>(&head), qsizetype(sizeof head));
    append(m_buffer, p.channel);
    append(m_buffer, p.title);
    if (p.description)
        append(m_buffer, *p.description);
    ++m_count;
    if (m_buffer.size() >= kPiece)
        flush();
}

void GuideSpool::flush() {
    if (m_buffer.isEmpty())
        return;
    if (m_file.write(m_buffer) != m_buffer.size())
        throw std::runtime_error("guide spool not written");
    m_buffer.resize(0); // the room stays for the next records
}

void GuideSpool::insertInto(sqlite3* db, qint64 sourceId, qint64 origin) {
    flush();
    if (!m_file.seek(0))
        throw std::runtime_error("guide spool unreadable");
    Feed feed(m_file);
    feed.run(db, kModule, kSchema, kInsert, [&](sqlite3_stmt* statement) {
        sqlite3_bind_int64(statement, 1, sourceId);
        sqlite3_bind_int64(statement, 2, origin);
    });
}

} // namespace lumivo
