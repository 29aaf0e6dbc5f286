/*
 * Computes what each episode row of the series page shows and serves it to QML through roles.
 * EpisodeRow derives the heading, minutes and progress from the stored values, and EpisodeModel
 * hands them out on request. New rows arrive as a whole through setRows(), which chooses between a
 * light update and a full reset.
 */
#include "screens/catalog/episode_model.h"

#include <algorithm>

namespace lumivo {

using std::chrono::milliseconds;

bool EpisodeRow::finished() const {
    return progress && ViewingRepository::isFinished(progress->position, progress->duration);
}

std::optional<double> EpisodeRow::fraction() const {
    // Guards the division: a stored 0 of 0 gives none. A position past the end is held at 1.0, so
    // 50 of 40 minutes does not give 1.25.
    if (!progress || progress->duration <= milliseconds(0))
        return std::nullopt;
    return std::clamp(double(progress->position.count()) / double(progress->duration.count()),
                      0.0, 1.0);
}

QString EpisodeRow::heading() const {
    // Both values go in with a single arg() call, so a "%1" inside a title stays plain text.
    return QStringLiteral("%1. %2").arg(QString::number(episode.episodeNum), episode.title);
}

QString EpisodeRow::minutes() const {
    // A provider that does not know the length sends 0.
    if (!episode.duration || episode.duration->count() <= 0)
        return {};
    // Integer division drops the remainder: a count of 2759 gives "45 min".
    return QStringLiteral("%1 min").arg(episode.duration->count() / 60);
}

int EpisodeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> EpisodeModel::roleNames() const {
    return {{LabelRole, "label"},     {TitleRole, "title"},       {HeadingRole, "heading"},
            {MinutesRole, "minutes"}, {PlotRole, "plot"},         {ImageRole, "imageUrl"},
            {FractionRole, "fraction"}, {FinishedRole, "finished"}};
}

QVariant EpisodeModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EpisodeRow& row = m_rows.at(index.row());
    switch (role) {
    case LabelRole:
        return row.episode.label();
    case Qt::DisplayRole:
    case TitleRole:
        return row.episode.title;
    case HeadingRole:
        return row.heading();
    case MinutesRole:
        return row.minutes();
    case PlotRole:
        return row.episode.plot.value_or(QString());
    case ImageRole:
        return row.episode.image.value_or(QString());
    case FractionRole: {
        const std::optional<double> fraction = row.fraction();
        return fraction && !row.finished() ? *fraction : -1.0;
    }
    case FinishedRole:
        return row.finished();
    default:
        return {};
    }
}

void EpisodeModel::setRows(QList<EpisodeRow> rows) {
    if (rows == m_rows)
        return;
    const bool sameEpisodes =
        rows.size() == m_rows.size() &&
        std::equal(rows.begin(), rows.end(), m_rows.begin(),
                   [](const EpisodeRow& a, const EpisodeRow& b) { return a.episode == b.episode; });
    if (sameEpisodes) {
        // Only what was watched changed (back from the player): the rows stay, so the
        // focused one keeps the focus.
        m_rows = std::move(rows);
        // There is a last row to name here: two empty lists are equal and have already returned
        // above.
        Q_EMIT dataChanged(index(0), index(count() - 1), {FractionRole, FinishedRole});
        return;
    }
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // A model reset does not notify bindings on count, so a changed number is announced
    // separately; a season of equal length sends nothing.
    if (count() != before)
        Q_EMIT countChanged();
}

} // namespace lumivo
