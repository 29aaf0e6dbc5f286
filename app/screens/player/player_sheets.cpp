/*
 * Fills the player's two bottom sheets and carries out what the user picks. The track sheet is
 * built at once from an engine snapshot, as rows for the view and a parallel list of choices that
 * choose() looks up by row number. The guide waits for the provider, and its JSON listings pass
 * through guideRows(), epgTime() and b64() into display rows. Both fill their members before
 * show() announces them, and close() empties them again.
 */
#include "screens/player/player_sheets.h"

#include "api/xtream_service.h"
#include "core/app_logger.h"
#include "screens/player/player_page_state.h"
#include "ui/snackbar.h"

#include <QDate>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Player");
const QString kGuideFailed = QStringLiteral("No se pudo leer la guía del canal");
const QString kRow = QStringLiteral("row");
const QString kHeader = QStringLiteral("header");
const QString kNote = QStringLiteral("note");
const QString kGuidePrefix = QStringLiteral("Guía: ");

QVariantMap row(const QString& text, const QString& icon, bool marked = false) {
    return {{QStringLiteral("kind"), kRow},
            {QStringLiteral("text"), text},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("marked"), marked}};
}

QVariantMap header(const QString& text) {
    return {{QStringLiteral("kind"), kHeader},
            {QStringLiteral("text"), text},
            {QStringLiteral("divided"), true}};
}

QVariantMap note(const QString& text) {
    return {{QStringLiteral("kind"), kNote}, {QStringLiteral("text"), text}};
}

QString textOf(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return value.toVariant().toString();
    return {};
}

// The hour and minute of an ISO 8601 date and time ("2024-05-01 20:15:00",
// "2024-05-01T20:15:00+02:00", "20240501T2015"), as written; a date alone is midnight.
std::optional<QString> writtenTime(const QString& text) {
    // Dashes and colons are optional, so "20240501T2015" yields 20 and 15. A zone is matched but
    // not captured and can't shift the result. A group that took no part reads as empty, which
    // toInt() makes 0: "2024-05-01 20" becomes 20:00.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*([+-]?\d{4})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,]\d+)?)?)?)"
        R"((?: ?[zZ]| ?[-+]\d\d(?::?\d\d)?)?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    // The pattern checks digits, not ranges. "2024-05-01 24:00" matches but is turned down here,
    // as QTime takes hours 0 to 23; epgTime() then cuts "24:00" out by position.
    if (!date.isValid() || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    return QStringLiteral("%1:%2")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'));
}

} // namespace

PlayerSheets::PlayerSheets(PlayerPageState& page)
    : QObject(&page)
    , m_page(page) {}

// opening() goes out while m_shown still has its old value, so the page can note the focus first.
// changed() announces all the sheet's properties at once: rows and titles must be in place before
// this call.
void PlayerSheets::show(const QString& sheet) {
    Q_EMIT opening();
    m_shown = sheet;
    Q_EMIT changed();
}

void PlayerSheets::showTracks() {
    const PlaybackEngine* engine = m_page.engine();
    if (!engine || m_page.closed())
        return;
    ++m_asked;
    // The marks of now; the sheet does not follow later changes.
    const EngineSnapshot snapshot = engine->snapshot();
    QVariantList rows;
    QList<std::optional<TrackChoice>> choices;
    // Adds a row and its choice in one step: the two lists must keep the same length and order, as
    // choose() indexes m_choices with the view's row number.
    auto add = [&](QVariantMap item, std::optional<TrackChoice> choice = std::nullopt) {
        rows.append(std::move(item));
        choices.append(std::move(choice));
    };
    if (m_page.canPick())
        add(row(QStringLiteral("Lista de canales"), QStringLiteral("list")),
            TrackChoice{Choice::picker, {}});
    // 1 when the channel list row was added above, else 0, so the first focus lands on the
    // technical information row either way.
    m_initialRow = int(rows.size());
    add(row(m_page.infoShown() ? QStringLiteral("Ocultar información técnica")
                               : QStringLiteral("Mostrar información técnica"),
            QStringLiteral("info")),
        TrackChoice{Choice::info, {}});

    add(header(QStringLiteral("Audio")));
    if (snapshot.audioTracks.isEmpty())
        add(note(QStringLiteral("Este contenido no ofrece pistas de audio alternativas.")));
    for (int i = 0; i < snapshot.audioTracks.size(); ++i) {
        const MediaTrackInfo& track = snapshot.audioTracks[i];
        add(row(track.label(i), QStringLiteral("audio"), track.id == snapshot.selectedAudioId),
            TrackChoice{Choice::audio, track.id});
    }

    add(header(QStringLiteral("Subtítulos")));
    const std::optional<QString>& subtitle = snapshot.selectedSubtitleId;
    // Off is marked when the engine names no subtitle, and also when it names the id "no".
    add(row(QStringLiteral("Desactivados"), QStringLiteral("close"), !subtitle || *subtitle == u"no"),
        TrackChoice{Choice::subtitleOff, {}});
    if (snapshot.subtitleTracks.isEmpty())
        add(note(QStringLiteral("Este contenido no incluye subtítulos.")));
    for (int i = 0; i < snapshot.subtitleTracks.size(); ++i) {
        const MediaTrackInfo& track = snapshot.subtitleTracks[i];
        add(row(track.label(i), QStringLiteral("subtitles"), track.id == subtitle),
            TrackChoice{Choice::subtitle, track.id});
    }
    m_trackRows = rows;
    m_choices = choices;
    show(kTracks);
}

QCoro::Task<> PlayerSheets::showGuide() {
    const std::optional<QString> streamId = m_page.currentStreamId();
    if (!streamId || streamId->isEmpty() || m_page.closed())
        co_return;
    auto guard = m_page.guard();
    const quint64 asked = ++m_asked;
    // The channel asked about heads its guide, whatever plays when the answer comes.
    const QString title = m_page.title();
    const XtreamService service(m_page.server(), m_page.user(), m_page.password(),
                                XtreamService::kScreenTimeout, XtreamService::kScreenMaxBytes);
    QJsonArray listings;
    try {
        QCoro::Task<QJsonArray> asking = service.getChannelEpg(*streamId);
        // A failure leaves listings empty, so it takes the same path below as a channel without
        // programmes and ends in the same message.
        listings = co_await std::move(asking);
    } catch (const std::exception& e) {
        // The guide never shows an error of its own: no programmes is what the user reads.
        AppLogger::warn(kGuideFailed, LogError(e), kChannel);
    }
    // The guard is tested first because m_asked belongs to an object that may be gone after the
    // wait.
    if (!guard || asked != m_asked)
        co_return;
    const QVariantList rows = guideRows(listings);
    if (rows.isEmpty()) {
        Snackbar::instance().show(kNoGuide);
        co_return;
    }
    // The user went to the channel panel meanwhile: it stays in front.
    if (m_page.pickerOpen())
        co_return;
    m_guideTitle = kGuidePrefix + title;
    m_listings = rows;
    show(kGuide);
}

void PlayerSheets::choose(int index) {
    if (m_shown != kTracks || index < 0 || index >= m_choices.size() || !m_choices[index])
        return;
    // A copy, as close() empties m_choices. Closing first lets closed() return the focus before
    // the picker opens.
    const TrackChoice chosen = *m_choices[index];
    close();
    // Without ownership of the playback the engine stays null, and a track choice then just closes
    // the sheet; the picker and information rows don't need it.
    PlaybackEngine* engine = m_page.ownsPlayback() ? m_page.engine() : nullptr;
    switch (chosen.choice) {
    case Choice::picker:
        m_page.openPicker();
        break;
    case Choice::info:
        m_page.toggleInfo();
        break;
    case Choice::audio:
        if (engine)
            engine->selectAudio(chosen.id);
        break;
    case Choice::subtitleOff:
        if (engine)
            engine->selectSubtitle(std::nullopt);
        break;
    case Choice::subtitle:
        if (engine)
            engine->selectSubtitle(chosen.id);
        break;
    }
}

void PlayerSheets::close() {
    if (m_shown.isEmpty())
        return;
    m_shown.clear();
    m_trackRows.clear();
    m_choices.clear();
    m_listings.clear();
    m_guideTitle.clear();
    Q_EMIT changed();
    Q_EMIT closed();
}

QString PlayerSheets::epgTime(const QJsonValue& value) {
    const QString text = textOf(value);
    if (const std::optional<QString> time = writtenTime(text))
        return *time;
    // For forms the pattern doesn't know: "01/05/2024 20:15" has exactly 16 characters, and the
    // five from position 11 are "20:15".
    if (text.size() >= 16)
        return text.mid(11, 5);
    return QStringLiteral("--:--");
}

// "Tm90aWNpYXM=" has 12 characters and becomes "Noticias". A plain "Cine" also fits the length and
// the alphabet, but its bytes 0A 29 DE break off inside a UTF-8 sequence, so it comes back as it
// was.
QString PlayerSheets::b64(const QString& text) {
    // Standard Base64 comes in whole groups of four, padded; a letter outside Latin-1
    // becomes "?", which is none of its characters.
    if (text.isEmpty() || text.contains(u' ') || text.size() % 4 != 0)
        return text;
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return text;
    // Stateless makes an incomplete sequence at the end count as an error. decode() is lazy: the
    // conversion to QString does the work, so hasError() must be asked after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8.decode(*decoded);
    if (utf8.hasError())
        return text;
    return out;
}

QVariantList PlayerSheets::guideRows(const QJsonArray& listings) {
    QVariantList rows;
    for (const QJsonValue& listing : listings) {
        if (!listing.isObject())
            continue;
        const QJsonObject entry = listing.toObject();
        // "stop" stands in when "end" is missing or null, but not when it is an empty text.
        QJsonValue end = entry.value(QStringLiteral("end"));
        if (end.isUndefined() || end.isNull())
            end = entry.value(QStringLiteral("stop"));
        rows.append(QVariantMap{
            {QStringLiteral("start"), epgTime(entry.value(QStringLiteral("start")))},
            {QStringLiteral("end"), epgTime(end)},
            {QStringLiteral("title"), b64(textOf(entry.value(QStringLiteral("title"))))},
            {QStringLiteral("description"),
             b64(textOf(entry.value(QStringLiteral("description"))))}});
    }
    return rows;
}

} // namespace lumivo
