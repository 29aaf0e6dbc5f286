/*
 * Turns a category reply into poster entries and shows them to a view through an order vector.
 * Reading decodes each item once, in slices on several threads when the list is large, and joins
 * the slices in reply order. The model keeps the entries apart from the order: a row looks up its
 * place in the order, and that gives the index of the entry. Sorting and searching therefore hand
 * over new index lists and leave the entries alone, while new entries arrive together with an
 * order that fits them.
 */
#include "screens/classic/classic_poster_model.h"

#include "api/xtream_list.h"
#include "screens/classic/classic_titles.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>

namespace lumivo {

namespace {

// Text that is no whole number, such as "12.5", or that overflows 64 bits gives 0, the same value
// as an entry without a date.
qint64 wholeNumber(const QString& text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? n : 0;
}

// Entries [from, to) of a category reply, in their order.
std::vector<ClassicPoster> readRange(const XtreamList& list, bool series, qsizetype from,
                                     qsizetype to) {
    const QString idKey = series ? QStringLiteral("series_id") : QStringLiteral("stream_id");
    const QString nameKey = QStringLiteral("name");
    const QString iconKey = QStringLiteral("stream_icon");
    const QString coverKey = QStringLiteral("cover");
    const QString addedKey = QStringLiteral("added");
    const QString untitled = series ? QStringLiteral("Serie") : QStringLiteral("Película");
    // Only what a tile shows, opens, searches and sorts by is decoded: a category holds
    // thousands of items of a dozen members each.
    const QByteArrayList read{idKey.toUtf8(), nameKey.toUtf8(), iconKey.toUtf8(), coverKey.toUtf8(),
                              addedKey.toUtf8()};
    std::vector<ClassicPoster> entries;
    entries.reserve(size_t(to - from));
    for (qsizetype i = from; i < to; ++i) {
        const QJsonObject item = list.membersAt(i, read);
        ClassicPoster entry;
        // The index counts from the start of the reply and not of the range: with `from` at 100
        // the first entry gets 100.
        entry.source = i;
        entry.id = ClassicTitles::field(item, idKey);
        // A missing member reads as undefined, for which isNull() is false, so both tests are
        // needed. An empty text still counts as a name.
        const bool named = item.contains(nameKey) && !item.value(nameKey).isNull();
        entry.name = ClassicTitles::field(item, nameKey);
        entry.title = ClassicTitles::cleanAndFormatTitle(named ? entry.name : untitled, series);
        if (series) {
            const QString cover = ClassicTitles::field(item, coverKey);
            entry.image = !cover.isEmpty() ? cover : ClassicTitles::field(item, iconKey);
        } else {
            entry.image = ClassicTitles::field(item, iconKey);
            entry.added = wholeNumber(ClassicTitles::field(item, addedKey));
        }
        entry.lowerName = entry.name.toLower();
        // Cleaning does not depend on the letter case (the extensions go in any case), so
        // the cleaned title in small letters is what cleaning the small-letter name gives,
        // without a second cleaning per entry. An item without a name is found by none.
        if (named)
            entry.lowerCleaned = entry.title.toLower();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

// A large category is read in a few slices at once: the sorts and the search need every
// entry, and one thread took some 150 ms over 20,000 movies.
std::vector<ClassicPoster> ClassicPoster::readAll(const XtreamList& list, bool series,
                                                  qsizetype from) {
    constexpr qsizetype kSliceAtLeast = 4096;
    from = std::clamp<qsizetype>(from, 0, list.size());
    const qsizetype size = list.size() - from;
    // 8191 entries make one slice and 8192 make two; 20,000 make four if the machine reports at
    // least four threads. The lower bound of 1 also covers hardware_concurrency() returning 0 when
    // it cannot tell.
    const qsizetype slices = std::clamp<qsizetype>(
        std::min<qsizetype>(size / kSliceAtLeast, qsizetype(std::thread::hardware_concurrency())), 1,
        4);
    if (slices == 1)
        return readRange(list, series, from, list.size());
    // Neighbouring slices share a bound, so none overlap or leave a gap: 10,001 entries in two
    // slices from 0 split into [0, 5000) and [5000, 10001).
    const auto bound = [&](qsizetype slice) { return from + size * slice / slices; };
    std::vector<std::vector<ClassicPoster>> parts(static_cast<size_t>(slices));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(slices));
    // An exception leaving a thread's function would end the process, so it is stored for later.
    // Each slice writes only its own element of the two vectors, which needs no lock.
    const auto readSlice = [&](qsizetype slice) {
        try {
            parts[size_t(slice)] = readRange(list, series, bound(slice), bound(slice + 1));
        } catch (...) {
            failures[size_t(slice)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    // Room is made up front so that growing the vector cannot throw while helpers are running.
    helpers.reserve(size_t(slices));
    for (qsizetype slice = 1; slice < slices; ++slice) {
        // A thread that cannot start leaves its slice to this one: unwinding past the
        // helpers already running would end the process.
        try {
            helpers.emplace_back(readSlice, slice);
        } catch (const std::system_error&) {
            readSlice(slice);
        }
    }
    // The calling thread takes the first slice itself. readSlice() catches what the reading
    // throws, so the joins below are reached.
    readSlice(0);
    for (std::thread& helper : helpers)
        helper.join();
    // Rethrown only after every join, as leaving with a joinable thread would end the process. If
    // several slices failed, the lowest one is reported.
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    std::vector<ClassicPoster> entries = std::move(parts[0]);
    entries.reserve(size_t(size));
    // Appending by slice number restores the order of the reply, whichever thread finished first.
    for (qsizetype slice = 1; slice < slices; ++slice)
        std::move(parts[size_t(slice)].begin(), parts[size_t(slice)].end(),
                  std::back_inserter(entries));
    return entries;
}

std::vector<ClassicPoster> ClassicPoster::readFirst(const XtreamList& list, bool series,
                                                    qsizetype count) {
    // A negative count gives no entries.
    return readRange(list, series, 0, std::clamp<qsizetype>(count, 0, list.size()));
}

int ClassicPosterModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

const ClassicPoster* ClassicPosterModel::at(int row) const {
    if (!m_entries || row < 0 || row >= count())
        return nullptr;
    // With the order {5, 2}, row 1 shows entry 2. Only the row is checked here, so the indexes
    // handed in as an order must lie within the entries.
    return &(*m_entries)[size_t(m_order[size_t(row)])];
}

QVariant ClassicPosterModel::data(const QModelIndex& index, int role) const {
    const ClassicPoster* entry = at(index.row());
    if (!entry)
        return {};
    switch (role) {
    case TitleRole:
        return entry->title;
    case ImageRole:
        return entry->image;
    case MarkedRole:
        // An entry without an id is never marked, even if the set holds an empty text.
        return !entry->id.isEmpty() && m_marked.contains(entry->id);
    case ItemIdRole:
        return entry->id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ClassicPosterModel::roleNames() const {
    return {{TitleRole, "title"}, {ImageRole, "image"}, {MarkedRole, "marked"},
            {ItemIdRole, "itemId"}};
}

// Entries and order change inside one reset, because the old order may point outside the new
// entries.
void ClassicPosterModel::setEntries(std::shared_ptr<const std::vector<ClassicPoster>> entries,
                                    std::vector<int> order) {
    beginResetModel();
    m_entries = std::move(entries);
    m_order = std::move(order);
    endResetModel();
    Q_EMIT countChanged();
}

void ClassicPosterModel::extend(std::shared_ptr<const std::vector<ClassicPoster>> entries,
                                std::vector<int> order) {
    // The size test must come first, as std::equal reads as many elements of the new order as
    // there are rows shown. With {0, 1} shown, {0, 1, 4} adds one row at the end, while {1, 0, 4}
    // changes the rows in place.
    const bool after = order.size() >= m_order.size() &&
                       std::equal(m_order.begin(), m_order.end(), order.begin());
    if (!after) {
        // The rows still shown stay valid over the new vector because the earlier entries keep
        // their places in it.
        m_entries = std::move(entries);
        refreshRows(std::move(order));
        return;
    }
    // The same rows over more entries need no signal, and an insertion here would have its last
    // row before its first.
    if (order.size() == m_order.size()) {
        m_entries = std::move(entries);
        return;
    }
    // count() still gives the old size here: going from 3 rows to 5 announces rows 3 to 4.
    beginInsertRows({}, count(), int(order.size()) - 1);
    m_entries = std::move(entries);
    m_order = std::move(order);
    endInsertRows();
    Q_EMIT countChanged();
}

void ClassicPosterModel::setOrder(std::vector<int> order) {
    beginResetModel();
    m_order = std::move(order);
    endResetModel();
    Q_EMIT countChanged();
}

void ClassicPosterModel::refreshRows(std::vector<int> order) {
    // The new size is read before the callback runs, since the callback moves the vector away.
    if (replaceInPlace(count(), int(order.size()), [&] { m_order = std::move(order); }))
        Q_EMIT countChanged();
}

void ClassicPosterModel::setMarked(QSet<QString> ids) {
    if (ids == m_marked)
        return;
    m_marked = std::move(ids);
    // An empty model has no first or last row to name. Naming only MarkedRole tells views that
    // titles and images are unchanged.
    if (count() > 0)
        Q_EMIT dataChanged(index(0), index(count() - 1), {MarkedRole});
}

} // namespace lumivo
