/*
 * Turns what the catalog knows about a list into the texts and flags of its card, and serves the
 * cards to QML by role. libraryCard() depends only on its input, so LibraryState can build all
 * cards afresh and hand them to LibraryCardModel::update(), which brings its rows to match. The
 * texts are finished here, dates in local time included.
 */
#include "screens/lists/library_cards.h"

#include <QSet>

namespace lumivo {

namespace {

const QString kLastStatusError = QStringLiteral("error");

QString lastRefreshText(const std::optional<QDateTime>& at) {
    if (!at)
        return QStringLiteral("Nunca actualizada");
    return QStringLiteral("Actualizada ") +
           at->toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// The order of the tests is the precedence. A list whose last refresh failed but which is
// importing again shows "Actualizando…", not the old error.
QString statusLineOf(const LibraryCardInput& in, bool refreshing) {
    if (in.deleting) {
        // Deleting a list that imports first stops the import, which can take a moment.
        return refreshing ? QStringLiteral("Deteniendo la importación para eliminar la lista…")
                          : QStringLiteral("Eliminando la lista…");
    }
    if (refreshing)
        return QStringLiteral("Actualizando… puedes seguir usando la app");
    // An empty message counts as none and falls through to what is stored with the list.
    if (in.status.message && !in.status.message->isEmpty())
        return *in.status.message;
    if (in.source.lastStatus == kLastStatusError)
        return QStringLiteral("Último error: ") + in.source.lastError.value_or(QString());
    return lastRefreshText(in.source.lastRefreshAt);
}

QString guideChipOf(const LibraryCardInput& in) {
    QString text = in.epgFetchedAt
                       ? QStringLiteral("Guía ") +
                             in.epgFetchedAt->toLocalTime().toString(QStringLiteral("dd/MM HH:mm"))
                       : QStringLiteral("Sin guía");
    // Added whether or not a guide was ever fetched: an error without a fetch time gives "Sin guía
    // · incompleta".
    if (in.epgLastError)
        text += QStringLiteral(" · incompleta");
    return text;
}

} // namespace

LibraryCard libraryCard(const LibraryCardInput& in) {
    LibraryCard card;
    card.id = in.source.id;
    card.m3u = in.source.kind == SourceKind::m3u;
    card.name = in.source.name;
    card.subtitle = (card.m3u ? QStringLiteral("M3U") : QStringLiteral("Xtream Codes")) +
                    QStringLiteral(" · ") + in.source.url;
    card.refreshing = in.status.phase == RefreshPhase::running;
    card.deleting = in.deleting;
    card.statusLine = statusLineOf(in, card.refreshing);
    // The stored error counts only while the phase is idle; once a refresh has run, its own phase
    // decides. A list being deleted is not marked as an error.
    card.statusIsError =
        !in.deleting &&
        (in.status.phase == RefreshPhase::error ||
         (in.status.phase == RefreshPhase::idle && in.source.lastStatus == kLastStatusError));
    // A kind missing from the counts shows as 0, so each chip has a number.
    card.liveChip =
        QString::number(in.counts.value(ItemKind::live, 0)) + QStringLiteral(" canales");
    card.movieChip =
        QString::number(in.counts.value(ItemKind::vod, 0)) + QStringLiteral(" películas");
    card.seriesChip =
        QString::number(in.counts.value(ItemKind::series, 0)) + QStringLiteral(" series");
    card.guideChip = guideChipOf(in);
    return card;
}

QVariant LibraryCardModel::data(const QModelIndex& index, int role) const {
    const LibraryCard* found = rowAt(index);
    // An index without a row gets an invalid QVariant.
    if (!found)
        return {};
    const LibraryCard& card = *found;
    switch (role) {
    case IdRole:
        return card.id;
    case M3uRole:
        return card.m3u;
    // Answers the standard role as well, for views that ask for it and not for "name".
    case Qt::DisplayRole:
    case NameRole:
        return card.name;
    case SubtitleRole:
        return card.subtitle;
    case RefreshingRole:
        return card.refreshing;
    case DeletingRole:
        return card.deleting;
    case StatusLineRole:
        return card.statusLine;
    case StatusIsErrorRole:
        return card.statusIsError;
    case LiveChipRole:
        return card.liveChip;
    case MovieChipRole:
        return card.movieChip;
    case SeriesChipRole:
        return card.seriesChip;
    case GuideChipRole:
        return card.guideChip;
    default:
        return {};
    }
}

// QML delegates bind to these names, so a renamed one must change there too. A new role needs an
// entry here and a case in data().
QHash<int, QByteArray> LibraryCardModel::roleNames() const {
    return {
        {IdRole, "sourceId"},
        {M3uRole, "m3u"},
        {NameRole, "name"},
        {SubtitleRole, "subtitle"},
        {RefreshingRole, "refreshing"},
        {DeletingRole, "deleting"},
        {StatusLineRole, "statusLine"},
        {StatusIsErrorRole, "statusIsError"},
        {LiveChipRole, "liveChip"},
        {MovieChipRole, "movieChip"},
        {SeriesChipRole, "seriesChip"},
        {GuideChipRole, "guideChip"},
    };
}

// Hands out a copy, so a caller does not keep a pointer into rows that a later update() may move.
std::optional<LibraryCard> LibraryCardModel::card(qint64 id) const {
    const LibraryCard* found = find(id);
    return found ? std::optional<LibraryCard>(*found) : std::nullopt;
}

void LibraryCardModel::update(const QList<LibraryCard>& cards) {
    // Signalled only when the base update answers true; LibraryState passes it on as
    // cardsChanged().
    if (KeyedListModel::update(cards))
        Q_EMIT countChanged();
}

} // namespace lumivo
