#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace lumivo {

// The six lists of an Xtream Codes account as the player API returned them: the
// checked reply bodies of get_live_categories, get_live_streams, get_vod_categories,
// get_vod_streams, get_series_categories and get_series. They are kept as bytes and read
// once, element by element, when imported: a movie list of 80 MB never becomes a tree
// of decoded objects. A body that is not a JSON array counts as an empty list.
class XtreamCatalogData {
public:
    enum class List {
        liveCategories,
        liveStreams,
        vodCategories,
        vodStreams,
        seriesCategories,
        series
    };

    // Invalid UTF-8 is repaired with U+FFFD, as the client reads replies. Move the
    // bodies in: a body still shared with the caller is copied to be padded.
    XtreamCatalogData(QByteArray liveCategories, QByteArray liveStreams, QByteArray vodCategories,
                      QByteArray vodStreams, QByteArray seriesCategories, QByteArray series);

    [[nodiscard]] const QByteArray& body(List list) const { return m_bodies[size_t(list)]; }

private:
    std::array<QByteArray, 6> m_bodies;
};

// One member of a provider object, as the importers read it: the provider mixes types
// freely ("1" and 1, "null" and null, "N/A" for numbers).
class XtreamField {
public:
    // bigInteger: an integer past 64 bits, kept as the provider wrote it.
    enum class Type { absent, null, boolean, integer, bigInteger, floating, string, composite };

    XtreamField() = default;
    static XtreamField boolean(bool b);
    static XtreamField integer(qint64 i);
    static XtreamField floating(double d);
    static XtreamField bigInteger(std::string_view digits);
    static XtreamField string(std::string_view utf8);
    static XtreamField ofType(Type type);

    [[nodiscard]] Type type() const { return m_type; }

    // The value's text form trimmed; none when absent, null, empty or "null".
    [[nodiscard]] std::optional<QString> text() const;
    // Integers unchanged, other numbers truncated (past 64 bits: the nearest end of the
    // range), texts parsed as decimal integers.
    [[nodiscard]] std::optional<qint64> integer() const;
    // Numbers as they are, texts parsed as numbers.
    [[nodiscard]] std::optional<double> number() const;

private:
    // The text form before trimming; empty for absent and null.
    [[nodiscard]] QByteArray textForm() const;

    Type m_type = Type::absent;
    bool m_bool = false;
    qint64 m_int = 0;
    double m_double = 0;
    std::string_view m_string;
};

// Reads the bodies of XtreamCatalogData. One reader keeps its buffers from one body to
// the next, so the six lists of an account cost the memory of the largest one.
class XtreamReader {
public:
    XtreamReader();
    ~XtreamReader();
    XtreamReader(const XtreamReader&) = delete;
    XtreamReader& operator=(const XtreamReader&) = delete;

    // Calls onObject once per object element of the body's array, with the members
    // named in keys (same order; absent ones have type absent). Non-object elements are
    // skipped. Strings handed over stay valid only during the call. Malformed JSON
    // throws FormatError.
    void forEachObject(const QByteArray& body, std::span<const std::string_view> keys,
                       const std::function<void(std::span<const XtreamField>)>& onObject);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The same with a reader of its own.
void forEachXtreamObject(const QByteArray& body, std::span<const std::string_view> keys,
                         const std::function<void(std::span<const XtreamField>)>& onObject);

} // namespace lumivo
