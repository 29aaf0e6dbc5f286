#pragma once

#include "playback/playback_types.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace lumivo {

class PlayerPageState;

// The two bottom sheets of the player page, over the picture while it keeps playing: the
// audio and subtitle sheet (also the way to the channel picker and the technical
// information) and the programme guide of a live Xtream channel. One shows at a time;
// each closes when the user chooses something or dismisses it.
//
// The track sheet's marks are those of the moment it opened: it does not follow later
// track changes. The guide sheet asks the provider for the channel's short guide and is
// headed with the channel it was asked for, even when the user zapped while it came.
class PlayerSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the player page's state")
    // "tracks", "epg", or empty while no sheet shows.
    Q_PROPERTY(QString shown READ shown NOTIFY changed)
    // The track sheet's rows: maps of "kind" (row, header, note), "text", "icon",
    // "marked", and "divided" for a header with a divider above.
    Q_PROPERTY(QVariantList trackRows READ trackRows NOTIFY changed)
    // The row that takes the first focus.
    Q_PROPERTY(int initialRow READ initialRow NOTIFY changed)
    Q_PROPERTY(QString guideTitle READ guideTitle NOTIFY changed)
    // The guide's programmes: maps of "start", "end", "title" and "description".
    Q_PROPERTY(QVariantList listings READ listings NOTIFY changed)

public:
    static inline const QString kTracks = QStringLiteral("tracks");
    static inline const QString kGuide = QStringLiteral("epg");
    static inline const QString kNoGuide =
        QStringLiteral("El proveedor no ofrece guía para este canal.");

    explicit PlayerSheets(PlayerPageState& page);

    [[nodiscard]] QString shown() const { return m_shown; }
    [[nodiscard]] bool isOpen() const { return !m_shown.isEmpty(); }
    [[nodiscard]] QVariantList trackRows() const { return m_trackRows; }
    [[nodiscard]] int initialRow() const { return m_initialRow; }
    [[nodiscard]] QString guideTitle() const { return m_guideTitle; }
    [[nodiscard]] QVariantList listings() const { return m_listings; }

    // The audio and subtitle sheet, marked from the engine's snapshot of now.
    void showTracks();
    // Asks the provider for the current channel's guide; the sheet shows when it answers
    // with programmes, a snack message says so when it has none or fails.
    QCoro::Task<> showGuide();

    // A row of the track sheet was chosen; the sheet closes.
    Q_INVOKABLE void choose(int row);
    // Escape, Back or a click beside the sheet.
    Q_INVOKABLE void close();

    // A guide time: the hour and minute of a date and time as written ("HH:mm", no time
    // zone applied), else the five characters from position 11 of a text of at least
    // 16, else "--:--".
    [[nodiscard]] static QString epgTime(const QJsonValue& value);
    // Providers send titles and descriptions in Base64: an unspaced text that decodes
    // as standard Base64 to UTF-8 is decoded; any other comes back unchanged.
    [[nodiscard]] static QString b64(const QString& text);
    // The rows of a short guide: every listing that is a map, in the provider's order.
    [[nodiscard]] static QVariantList guideRows(const QJsonArray& listings);

Q_SIGNALS:
    void changed();
    // A sheet is about to show: the page remembers where the focus is.
    void opening();
    // The sheet went: the focus goes back where it was.
    void closed();

private:
    enum class Choice { picker, info, audio, subtitleOff, subtitle };
    struct TrackChoice {
        Choice choice = Choice::info;
        QString id;
    };

    void show(const QString& sheet);

    PlayerPageState& m_page;
    QString m_shown;
    QVariantList m_trackRows;
    QList<std::optional<TrackChoice>> m_choices; // per row; none for headers and notes
    int m_initialRow = 0;
    QString m_guideTitle;
    QVariantList m_listings;
    // Raised by every sheet asked for: a guide that answers after a newer ask shows nothing.
    quint64 m_asked = 0;
};

} // namespace lumivo
