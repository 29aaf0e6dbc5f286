#pragma once

#include "data/db/viewing_repository.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivo {

// One row of the series page: an episode with what the user watched of it.
struct EpisodeRow {
    Episode episode;
    std::optional<ProgressRecord> progress;

    [[nodiscard]] bool finished() const;
    // Position ÷ length in [0, 1]; none without a stored length.
    [[nodiscard]] std::optional<double> fraction() const;
    // "3. Title".
    [[nodiscard]] QString heading() const;
    // "45 min" (whole minutes), or "" when the length is not known.
    [[nodiscard]] QString minutes() const;

    friend bool operator==(const EpisodeRow&, const EpisodeRow&) = default;
};

// The episodes of the season shown on the series page, in the order of the series'
// details. A new season or new progress replaces the rows.
class EpisodeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the series page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        LabelRole = Qt::UserRole + 1,
        TitleRole,
        HeadingRole,
        MinutesRole,
        PlotRole,
        ImageRole,
        // -1 without a bar to show: no progress, no length, or finished.
        FractionRole,
        FinishedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<EpisodeRow>& rows() const { return m_rows; }
    [[nodiscard]] const EpisodeRow& at(int row) const { return m_rows.at(row); }
    void setRows(QList<EpisodeRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<EpisodeRow> m_rows;
};

} // namespace lumivo
