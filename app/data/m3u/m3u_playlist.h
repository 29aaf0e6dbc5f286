#pragma once

#include "domain/catalog.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lumivo {

// Request headers of one stream in the order the list set them; a key set again keeps
// its place. Only "User-Agent" and "Referer" ever occur.
using M3uHeaders = HeaderMap;

namespace m3u_detail {

// A piece of the list's text (or of the texts the parser made) by offset.
struct Span {
    quint32 offset = 0;
    quint32 length = 0;
};

// One entry as the parser leaves it: positions only, so half a million entries cost
// about 24 MB besides the list's own bytes.
struct EntryRecord {
    Span name; // in Store::made when nameMade
    Span url;
    Span group;      // empty: no group
    Span attributes; // the attribute text of the #EXTINF line
    double duration = 0;
    quint32 headers = 0; // 0: none; else index + 1 in Store::headers
    bool hasDuration = false;
    bool nameMade = false;
};

// What a playlist's entries point into. Entries share it, so a copied entry stays
// valid after its playlist is gone.
struct Store {
    QByteArray text;
    QByteArray made; // names decoded from addresses
    std::vector<EntryRecord> entries;
    std::vector<M3uHeaders> headers;
};

} // namespace m3u_detail

// One channel of a list. Its texts are read from the list when they are asked for.
class M3uEntry {
public:
    M3uEntry() = default;

    [[nodiscard]] QString name() const;
    [[nodiscard]] QString url() const;
    // Attributes of the entry's #EXTINF line, keys lower-case, values untrimmed.
    [[nodiscard]] QMap<QString, QString> attributes() const;
    [[nodiscard]] std::optional<QString> group() const;
    [[nodiscard]] const M3uHeaders& headers() const;
    [[nodiscard]] std::optional<double> duration() const;

    // The attribute's value trimmed; none when it is missing or blank. The key is
    // given in lower case.
    [[nodiscard]] std::optional<QString> attr(QByteArrayView key) const;

    // The same as UTF-8 bytes of the list, without making strings.
    [[nodiscard]] QByteArrayView nameView() const;
    [[nodiscard]] QByteArrayView urlView() const;
    [[nodiscard]] QByteArrayView groupView() const;                  // empty when none
    [[nodiscard]] QByteArrayView attrView(QByteArrayView key) const; // empty when none
    // Several attributes in one pass over the line: values[i] for keys[i].
    void attrViews(std::span<const QByteArrayView> keys, std::span<QByteArrayView> values) const;

private:
    friend class M3uEntryList;

    M3uEntry(std::shared_ptr<const m3u_detail::Store> store, const m3u_detail::EntryRecord* record)
        : m_store(std::move(store))
        , m_record(record) {}
    [[nodiscard]] QByteArrayView text(m3u_detail::Span span) const;

    std::shared_ptr<const m3u_detail::Store> m_store;
    const m3u_detail::EntryRecord* m_record = nullptr;
};

// The entries of a playlist in file order.
class M3uEntryList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = M3uEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = M3uEntry;

        const_iterator() = default;
        M3uEntry operator*() const { return m_list->at(m_index); }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++m_index;
            return old;
        }
        bool operator==(const const_iterator& o) const { return m_index == o.m_index; }

    private:
        friend class M3uEntryList;
        const_iterator(const M3uEntryList* list, qsizetype index)
            : m_list(list)
            , m_index(index) {}
        const M3uEntryList* m_list = nullptr;
        qsizetype m_index = 0;
    };

    [[nodiscard]] qsizetype size() const {
        return m_store ? qsizetype(m_store->entries.size()) : 0;
    }
    [[nodiscard]] bool isEmpty() const { return size() == 0; }
    [[nodiscard]] M3uEntry at(qsizetype i) const {
        return M3uEntry(m_store, &m_store->entries[size_t(i)]);
    }
    [[nodiscard]] M3uEntry operator[](qsizetype i) const { return at(i); }
    [[nodiscard]] M3uEntry first() const { return at(0); }
    [[nodiscard]] M3uEntry last() const { return at(size() - 1); }
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, size()}; }

private:
    friend class M3uParser;

    std::shared_ptr<const m3u_detail::Store> m_store;
};

// A parsed channel list. Immutable; copies share their data.
class M3uPlaylist {
public:
    // Attributes of the #EXTM3U line, keys lower-case; empty without one.
    [[nodiscard]] const QMap<QString, QString>& attributes() const { return m_attributes; }
    [[nodiscard]] const M3uEntryList& entries() const { return m_entries; }
    // Texts for the import report, in a fixed order.
    [[nodiscard]] const QStringList& warnings() const { return m_warnings; }
    // The guide addresses the header line announces.
    [[nodiscard]] QStringList epgUrls() const;

private:
    friend class M3uParser;

    QMap<QString, QString> m_attributes;
    M3uEntryList m_entries;
    QStringList m_warnings;
};

// A list that cannot be imported; the message is shown to the user as it stands.
class M3uFormatException : public std::exception {
public:
    explicit M3uFormatException(QString message);

    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

} // namespace lumivo
