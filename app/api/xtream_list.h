#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

#include <cstdint>
#include <iterator>
#include <vector>

namespace lumivo {

// A list reply of the player API as the screens read it: the reply's JSON text and the
// place of every element in it, each element decoded only when it is asked for. A decoded
// tree of a whole list takes some thirty times its text (a 240 MB movie list of small
// objects took 6.9 GB); this holds the text and eight bytes per element. An element
// comes back as the provider sent it (JsonTree's reading), so the maps the screens keep,
// favourites and watch later, are the provider's own.
class XtreamList {
public:
    XtreamList() = default;

    // A reply body that holds a JSON array: valid UTF-8, padded for simdjson
    // (JsonBody). Throws FormatError when it is no well-formed array.
    [[nodiscard]] static XtreamList fromArrayBody(QByteArray body);
    // The elements of a decoded array, for lists made here (tests, small answers).
    [[nodiscard]] static XtreamList fromArray(const QJsonArray& array);

    [[nodiscard]] qsizetype size() const { return qsizetype(m_spans.size()); }
    [[nodiscard]] bool isEmpty() const { return m_spans.empty(); }

    // Element i (0 <= i < size()), decoded now.
    [[nodiscard]] QJsonValue at(qsizetype i) const;
    // Element i when it is a map; an empty map otherwise.
    [[nodiscard]] QJsonObject objectAt(qsizetype i) const { return at(i).toObject(); }
    // Element i as a variant map (what objectAt(i).toVariantMap() gives), made without the
    // JSON object in between: for the screens that keep thousands of elements as maps.
    [[nodiscard]] QVariantMap mapAt(qsizetype i) const;
    // The members of element i named in `keys` (UTF-8), decoded now, as objectAt() has
    // them; the others are not decoded. An empty map when the element is no map.
    [[nodiscard]] QJsonObject membersAt(qsizetype i, const QByteArrayList& keys) const;
    // Element i as the reply wrote it.
    [[nodiscard]] QByteArrayView rawAt(qsizetype i) const;
    // Every element decoded: for short lists only.
    [[nodiscard]] QJsonArray toArray() const;

    // The reply text the list reads from (padded for simdjson).
    [[nodiscard]] const QByteArray& body() const { return m_body; }
    // Bytes held for the list: its text and its index.
    [[nodiscard]] qint64 heldBytes() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QJsonValue;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = QJsonValue;

        const_iterator() = default;
        QJsonValue operator*() const { return m_list->at(m_index); }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_list == b.m_list && a.m_index == b.m_index;
        }

    private:
        friend class XtreamList;
        const_iterator(const XtreamList* list, qsizetype index)
            : m_list(list)
            , m_index(index) {}
        const XtreamList* m_list = nullptr;
        qsizetype m_index = 0;
    };

    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, size()}; }

private:
    // Offsets into a text of at most 4 GiB: replies are capped far below that.
    struct Span {
        std::uint32_t begin;
        std::uint32_t size;
    };

    QByteArray m_body;
    std::vector<Span> m_spans;
};

} // namespace lumivo
