#pragma once

#include "data/catalog_service.h"
#include "domain/catalog.h"

#include "ui/keyed_list_model.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivo {

// What one list's card shows, worked out from the list's row, its refresh status, its
// counts and its guide; the view only lays it out.
struct LibraryCard {
    qint64 id = 0;
    bool m3u = false;
    QString name;
    // "M3U · <address>" or "Xtream Codes · <server>"
    QString subtitle;
    bool refreshing = false;
    // A delete of the list is under way (it may wait for its import to stop).
    bool deleting = false;
    QString statusLine;
    bool statusIsError = false;
    QString liveChip;
    QString movieChip;
    QString seriesChip;
    QString guideChip;

    friend bool operator==(const LibraryCard&, const LibraryCard&) = default;
};

// Everything a card is made from.
struct LibraryCardInput {
    Source source;
    RefreshStatus status;
    QMap<ItemKind, qint64> counts;
    std::optional<QDateTime> epgFetchedAt;
    std::optional<QString> epgLastError;
    bool deleting = false;
};

[[nodiscard]] LibraryCard libraryCard(const LibraryCardInput& input);

// The cards of the list manager, one row per list in the order given. Updated in place
// (rows inserted, removed and changed by list id), so the focus and the scroll position
// stay where the user left them.
class LibraryCardModel : public KeyedListModel<LibraryCard> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the list manager's state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        M3uRole,
        NameRole,
        SubtitleRole,
        RefreshingRole,
        DeletingRole,
        StatusLineRole,
        StatusIsErrorRole,
        LiveChipRole,
        MovieChipRole,
        SeriesChipRole,
        GuideChipRole,
    };

    using KeyedListModel::KeyedListModel;

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<LibraryCard>& cards() const { return rows(); }
    // The card of a list, or none.
    [[nodiscard]] std::optional<LibraryCard> card(qint64 id) const;

    // Brings the rows to `cards`: rows of lists no longer there go, new lists come in at
    // their place, changed cards are updated.
    void update(const QList<LibraryCard>& cards);

Q_SIGNALS:
    void countChanged();
};

} // namespace lumivo
