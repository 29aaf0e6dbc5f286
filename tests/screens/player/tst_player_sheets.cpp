/*
 * Drives the player page's two sheets through a fake engine: a test pushes a snapshot of tracks,
 * asks the page for a sheet, flattens the published rows to short strings and compares them. The
 * track sheet is filled from the engine's snapshot at its opening, so those tests compare at once;
 * the guide comes over HTTP from a provider process, so those tests wait. One provider process
 * serves the whole class, while the rig is new for each test. A fault set on the provider outlasts
 * the test that set it and is cleared before the next. Two data tables feed the static helpers for
 * guide times and texts without opening a page.
 */
#include "player_rig.h"
#include "test_environment.h"
#include "test_main.h"
#include "tool_process.h"

#include "api/xtream_service.h"
#include "screens/player/player_sheets.h"
#include "ui/snackbar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// The account stands in three places that must agree: the provider's command line, the credentials
// map and the "/live/ana/clave/" path, which liveRequest() spells out by hand.
const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("clave");

// Two sound tracks, the second with a title, and one subtitle track: Spanish sound and
// the subtitles in use.
EngineSnapshot::Changes withTracks() {
    // Without a title a track's row is the language alone, "SPA"; with one it is "ENG · Director".
    // The sound track and the subtitle track are both Spanish, so two rows carry the same text.
    return {.playing = true,
            .audioTracks = QList<MediaTrackInfo>{{.id = "1", .language = "spa"},
                                                 {.id = "2",
                                                  .language = "eng",
                                                  .title = QStringLiteral("Director")}},
            .subtitleTracks =
                QList<MediaTrackInfo>{{.id = "3", .kind = TrackKind::subtitle, .language = "spa"}},
            .selectedAudioId = std::optional<QString>("1"),
            .selectedSubtitleId = std::optional<QString>("3")};
}

// The texts of the rows, a marked one with "*" after it.
QStringList shown(const PlayerSheets& sheets) {
    // A row that can be chosen gives its text alone, the other kinds put their kind in front, as
    // in "header Audio". One string list thus checks order, kind, text and mark together.
    QStringList out;
    for (const QVariant& item : sheets.trackRows()) {
        const QVariantMap row = item.toMap();
        const QString kind = row.value("kind").toString();
        QString text = kind == u"row" ? row.value("text").toString()
                                      : kind + QStringLiteral(" ") + row.value("text").toString();
        if (row.value("marked").toBool())
            text += u'*';
        out << text;
    }
    return out;
}

// Finds the first row with exactly this text, or -1. With withTracks() "SPA" stands at row 3 for
// sound and at row 7 for subtitles, so a search for it gives the sound track.
int rowOf(const PlayerSheets& sheets, const QString& text) {
    const QVariantList rows = sheets.trackRows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].toMap().value("text").toString() == text)
            return i;
    return -1;
}

// One string for each entry, as start|end|title|description. An empty description still leaves its
// bar, as in "22:30|00:05|Cine de noche|".
QStringList guideShown(const PlayerSheets& sheets) {
    QStringList out;
    for (const QVariant& item : sheets.listings()) {
        const QVariantMap row = item.toMap();
        out << QStringList{row.value("start").toString(), row.value("end").toString(),
                           row.value("title").toString(), row.value("description").toString()}
                   .join(u'|');
    }
    return out;
}

} // namespace

// The player's sheets on the fake engine: what the audio and subtitle sheet offers and
// marks, what each of its rows does, the guide times and texts as providers send them,
// and the guide sheet against the fake provider.
class TestPlayerSheets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() {
        m_rig = std::make_unique<PlayerRig>();
        // This also proves before each test, and before each data row, that the provider still
        // answers; when it fails, QtTest does not run the test function.
        QCOMPARE(m_provider->get("/control?fault=none"), QByteArray("ok"));
        // The snackbar is one object for the whole process, so a message of an earlier test could
        // otherwise be taken for one of this test.
        Snackbar::instance().dismiss();
    }
    // The pages are locals of the test functions, so they are destroyed before the rig they were
    // opened from.
    void cleanup() { m_rig.reset(); }

    void trackSheetMarksTheTracksOfItsOpening();
    void trackSheetWithoutTracks();
    void trackRowsActAndClose();
    void listRowOpensThePicker();
    void keysWaitWhileASheetShows();
    void guideTimes_data();
    void guideTimes();
    void guideTexts_data();
    void guideTexts();
    void guideFromTheProvider();
    void guideAsSomeProvidersSendIt();
    void noGuideIsOneMessage_data();
    void noGuideIsOneMessage();
    void guideOfTheChannelItWasAskedFor();
    void guideAnswerAfterTheCloseShowsNothing();

private:
    // The index counts from 0 and the ids from 1: index 2 gives stream id "3", the title "Canal 3"
    // and an address ending in "3.ts". It has to stay below 12, the length of the list.
    PlayerRequest liveRequest(int index = 0) const {
        QList<ChannelEntry> channels;
        for (int i = 1; i <= 12; ++i)
            channels.append(channel(QString::number(i)));
        return PlayerRequest{.url = m_provider->base() + QStringLiteral("/live/ana/clave/%1.ts")
                                                             .arg(index + 1),
                             .title = QStringLiteral("Canal %1").arg(index + 1),
                             .streamId = QString::number(index + 1),
                             .isLive = true,
                             .channels = channels,
                             .index = index,
                             .credentials = QVariantMap{{"dns", m_provider->base()},
                                                        {"username", kUser},
                                                        {"password", kPass}}};
    }
    // A QCOMPARE that fails here returns from this helper only: the failure is recorded, but the
    // calling test goes on.
    void setFault(const QString& query) {
        QCOMPARE(m_provider->get("/control?" + query), QByteArray("ok"));
    }

    // Started once in initTestCase() and kept for the class, unlike the rig, which lives for one
    // test.
    std::unique_ptr<ToolProcess> m_provider;
    std::unique_ptr<PlayerRig> m_rig;
};

void TestPlayerSheets::initTestCase() {
    // Programmes from 2026-01-01 00:00 UTC, an hour each; channel 10 has none.
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider",
        QStringList{"--user", kUser, "--pass", kPass, "--live", "12", "--movies", "1", "--series",
                    "1", "--epg-start", "1767225600", "--media", TestEnvironment::mediaFixtures()});
    // If the process did not start, the failure here makes QtTest leave out the test functions,
    // instead of letting each fail on its own.
    QVERIFY(m_provider->isRunning());
}

void TestPlayerSheets::trackSheetMarksTheTracksOfItsOpening() {
    auto page = m_rig->open(liveRequest());
    // The tracks have to be known before the sheet opens, since its rows are taken at the opening.
    m_rig->engine()->pushSnapshot(withTracks());
    PlayerSheets* sheets = page->sheets();
    // Both spies are attached before showTracks(), so they count from the first signal: one
    // request from the page and one opening from the sheets.
    QSignalSpy opening(sheets, &PlayerSheets::opening);
    QSignalSpy requested(page.get(), &PlayerPageState::sheetRequested);
    page->showTracks();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(opening.count(), 1);
    QCOMPARE(sheets->shown(), PlayerSheets::kTracks);
    // Other tests choose rows by these positions: 0 opens the channel picker, 1 switches the
    // technical information, 3 and 4 are the sound tracks, 6 turns subtitles off and 7 is the
    // subtitle track. Headers count as well, at 2 and 5.
    const QStringList expected{"Lista de canales",
                               "Mostrar información técnica",
                               "header Audio",
                               "SPA*",
                               "ENG · Director",
                               "header Subtítulos",
                               "Desactivados",
                               "SPA*"};
    QCOMPARE(shown(*sheets), expected);
    // The technical information's row has the first focus.
    QCOMPARE(sheets->initialRow(), 1);
    // The marks stay those of the opening.
    m_rig->engine()->pushSnapshot({.selectedAudioId = std::optional<QString>("2")});
    QCOMPARE(shown(*sheets), expected);

    // While the information shows, the row hides it.
    sheets->close();
    // The information is switched while no sheet shows, and the next opening reads everything
    // anew: row 1 has the other wording, and the mark has moved from row 3 to row 4.
    page->toggleInfo();
    page->showTracks();
    QCOMPARE(shown(*sheets).at(1), QStringLiteral("Ocultar información técnica"));
    QCOMPARE(shown(*sheets).at(4), QStringLiteral("ENG · Director*"));
}

void TestPlayerSheets::trackSheetWithoutTracks() {
    // An on-demand item: no channel list to offer.
    auto page = m_rig->open(PlayerRequest{.url = "http://tv.example/m.mp4", .title = "Película"});
    m_rig->engine()->pushSnapshot({.playing = true});
    page->showTracks();
    // Each section keeps its header and explains itself with a note. The off row is there even
    // without subtitle tracks, and is marked because none is selected.
    QCOMPARE(shown(*page->sheets()),
             (QStringList{"Mostrar información técnica", "header Audio",
                          "note Este contenido no ofrece pistas de audio alternativas.",
                          "header Subtítulos", "Desactivados*",
                          "note Este contenido no incluye subtítulos."}));
    // Without the row of the channel list the technical information moves up from 1 to 0, and the
    // first focus follows it.
    QCOMPARE(page->sheets()->initialRow(), 0);
    // Headers and notes are not rows to choose.
    page->sheets()->choose(1);
    page->sheets()->choose(2);
    // Row 1 is the audio header and row 2 its note. A row that acts closes the sheet, so the sheet
    // still showing proves that both were ignored.
    QCOMPARE(page->sheets()->shown(), PlayerSheets::kTracks);
    // A live channel without a channel list has no "Lista de canales" either.
    page.reset();
    PlayerRequest lone = liveRequest();
    lone.channels.clear();
    // The index goes with the list, as it would otherwise point into an empty one.
    lone.index.reset();
    auto live = m_rig->open(lone);
    live->showTracks();
    QCOMPARE(shown(*live->sheets()).first(), QStringLiteral("Mostrar información técnica"));
}

void TestPlayerSheets::trackRowsActAndClose() {
    auto page = m_rig->open(liveRequest());
    FakeEngine* engine = m_rig->engine();
    engine->pushSnapshot(withTracks());
    PlayerSheets* sheets = page->sheets();
    QSignalSpy closed(sheets, &PlayerSheets::closed);

    // The choices build on one another: sound goes from 1 to 2, subtitles go off, then sound
    // returns to 1. That is why the engine ends with "1" and "no" below.
    const QList<std::pair<QString, QString>> choices{{"ENG · Director", "selectAudio 2"},
                                                     {"Desactivados", "selectSubtitle no"},
                                                     {"SPA", "selectAudio 1"}};
    for (const auto& [text, call] : choices) {
        page->showTracks();
        // Cleared once the sheet is open, so that the list holds just the calls the chosen row
        // makes.
        engine->clearCalls();
        const int row = rowOf(*sheets, text);
        QVERIFY2(row >= 0, qPrintable(text));
        sheets->choose(row);
        QCOMPARE(engine->calls(), QStringList{call});
        QCOMPARE(sheets->shown(), QString());
    }
    // One closing for each of the three choices, and none from the openings.
    QCOMPARE(closed.count(), 3);
    QCOMPARE(engine->snapshot().selectedAudioId, std::optional<QString>("1"));
    QCOMPARE(engine->snapshot().selectedSubtitleId, std::optional<QString>("no"));

    // The subtitle track, now that subtitles are off: the off row is marked.
    page->showTracks();
    // The first five rows, 0 to 4, are skipped: the two actions and the audio section.
    QCOMPARE(shown(*sheets).mid(5), (QStringList{"header Subtítulos", "Desactivados*", "SPA"}));
    engine->clearCalls();
    // Chosen by number, because rowOf() would find the sound track's "SPA" at row 3.
    sheets->choose(7);
    QCOMPARE(engine->calls(), QStringList{"selectSubtitle 3"});

    // The technical information goes on, and the sheet goes.
    page->showTracks();
    sheets->choose(1);
    QVERIFY(page->infoShown());
    QCOMPARE(sheets->shown(), QString());

    // A track the engine no longer has: nothing changes, the sheet closes all the same.
    page->showTracks();
    // The list is emptied after the sheet has taken its rows, so row 3 still stands for track 1.
    // The request goes to the engine with that id, and the sheet does not look the track up first.
    engine->pushSnapshot({.audioTracks = QList<MediaTrackInfo>()});
    engine->clearCalls();
    sheets->choose(3);
    QCOMPARE(engine->calls(), QStringList{"selectAudio 1"});
    QCOMPARE(sheets->shown(), QString());

    // Back closes a sheet before anything else.
    page->showTracks();
    // A true result means the key was used up by the sheet. The controls still being visible shows
    // that the same press did not go on to hide them.
    QVERIFY(page->handleBack());
    QCOMPARE(sheets->shown(), QString());
    QVERIFY(page->controlsVisible());
}

void TestPlayerSheets::listRowOpensThePicker() {
    auto page = m_rig->open(liveRequest(2));
    PlayerSheets* sheets = page->sheets();
    // Both signals write to one list, because two spies would give counts but not the order
    // between two senders.
    QStringList order;
    connect(sheets, &PlayerSheets::closed, this, [&order] { order << "closed"; });
    connect(page.get(), &PlayerPageState::pickerOpening, this, [&order] { order << "picker"; });
    page->showTracks();
    sheets->choose(0);
    QTRY_VERIFY(page->pickerOpen());
    // The sheet is gone before the picker remembers where the focus is.
    QCOMPARE(order, (QStringList{"closed", "picker"}));
    // The picker starts at the page's own channel, index 2 of the request, and not at the top of
    // the list.
    QCOMPARE(page->picker()->currentIndex(), 2);
}

void TestPlayerSheets::keysWaitWhileASheetShows() {
    auto page = m_rig->open(liveRequest());
    m_rig->engine()->pushSnapshot(withTracks());
    page->hideControls();
    page->showTracks();
    // Cleared with the sheet already open, so the empty list after the loop proves that none of
    // the five keys reached the engine.
    m_rig->engine()->clearCalls();
    // The sheet's rows take the keys; the page zaps, pauses and opens nothing.
    for (int key : {Qt::Key_Down, Qt::Key_Space, Qt::Key_PageDown, Qt::Key_A, Qt::Key_I})
        QVERIFY(!page->handleKey(key, false));
    QCOMPARE(m_rig->engine()->calls(), QStringList());
    QVERIFY(!page->infoShown());
    QCOMPARE(page->currentIndex(), std::optional<int>(0));
    page->sheets()->close();
    // The key refused in the loop works again after the close, so it was the sheet that held it
    // back and not the state of the page.
    QVERIFY(page->handleKey(Qt::Key_A, false));
    QCOMPARE(page->sheets()->shown(), PlayerSheets::kTracks);
}

// The column holds a QJsonValue and not a string, since a field may also be a number, null or
// absent.
void TestPlayerSheets::guideTimes_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("expected");
    // Hour and minute come out as written in the text: "2024-05-01 20:15:00" gives "20:15".
    QTest::newRow("date and time") << QJsonValue("2024-05-01 20:15:00") << "20:15";
    QTest::newRow("ISO with T") << QJsonValue("2024-05-01T06:05:00") << "06:05";
    // No conversion to this machine's zone, nor to UTC.
    QTest::newRow("with a zone") << QJsonValue("2024-05-01T20:15:00+02:00") << "20:15";
    QTest::newRow("UTC") << QJsonValue("2024-05-01T23:45:59Z") << "23:45";
    QTest::newRow("without seconds") << QJsonValue("2024-05-01 08:30") << "08:30";
    QTest::newRow("date alone") << QJsonValue("2024-05-01") << "00:00";
    // A time without a date is not taken, even though it already looks like the result.
    QTest::newRow("only the time") << QJsonValue("20:15") << "--:--";
    // Not a date (the 31st of February), long enough to cut.
    QTest::newRow("impossible date") << QJsonValue("2024-02-31 21:40:00") << "21:40";
    // Not a layout that parses as ISO, but characters 11 to 15, counted from 0, are "19:05", just
    // where an ISO text has its time.
    QTest::newRow("another layout") << QJsonValue("01/05/2024 19:05:00 h") << "19:05";
    QTest::newRow("unix seconds") << QJsonValue(1714594500) << "--:--";
    // Ten characters end before the place where a time would start, so there is nothing to cut.
    QTest::newRow("unix seconds as text") << QJsonValue("1714594500") << "--:--";
    // An undefined value is what QJsonObject gives for a key it does not have.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "--:--";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "--:--";
    QTest::newRow("empty") << QJsonValue("") << "--:--";
}

void TestPlayerSheets::guideTimes() {
    QFETCH(QJsonValue, value);
    QFETCH(QString, expected);
    QCOMPARE(PlayerSheets::epgTime(value), expected);
}

// A text is decoded when all of it is Base64 and the bytes are UTF-8; in the other cases it comes
// back unchanged. The rows after the first two are plain texts that must not be spoiled by
// decoding.
void TestPlayerSheets::guideTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Base64") << QString::fromLatin1(QStringLiteral("Noticias de las 21 h").toUtf8().toBase64())
                            << "Noticias de las 21 h";
    // The accents and the dash take two and three bytes in UTF-8, so reading the decoded bytes as
    // Latin-1 would break this row.
    QTest::newRow("Base64 of accents")
        << QString::fromLatin1(QStringLiteral("Fútbol: España – Perú").toUtf8().toBase64())
        << "Fútbol: España – Perú";
    QTest::newRow("spaced") << "Cine de barrio" << "Cine de barrio";
    QTest::newRow("spaced, though Base64 around") << "SG9sYQ== SG9sYQ==" << "SG9sYQ== SG9sYQ==";
    QTest::newRow("not Base64") << "Telediario!" << "Telediario!";
    // Four letters of the alphabet make a complete Base64 group, but its bytes are 0A 29 DE, and
    // DE opens a two-byte UTF-8 sequence that has no second byte. The word has to survive.
    QTest::newRow("unpadded") << "Cine" << "Cine";
    // Five characters cannot be padded Base64, whose length is a multiple of four.
    QTest::newRow("odd length") << "Canal" << "Canal";
    // The Base64 is well formed, but FF, FE and FD never occur in UTF-8, so the expected text is
    // the encoded one.
    QTest::newRow("bytes that are no UTF-8") << QString::fromLatin1(QByteArray("\xff\xfe\xfd").toBase64())
                                             << QString::fromLatin1(QByteArray("\xff\xfe\xfd").toBase64());
    // The length would fit, but "-" and "_" belong to the URL-safe variant and not to the standard
    // alphabet.
    QTest::newRow("URL-safe alphabet") << "-_-_" << "-_-_";
    QTest::newRow("letters outside Base64") << "Año2" << "Año2";
    QTest::newRow("empty") << "" << "";
}

void TestPlayerSheets::guideTexts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PlayerSheets::b64(text), expected);
}

void TestPlayerSheets::guideFromTheProvider() {
    auto page = m_rig->open(liveRequest(2));
    PlayerSheets* sheets = page->sheets();
    QVERIFY(page->guideAvailable());
    page->showEpg();
    QTRY_COMPARE(sheets->shown(), PlayerSheets::kGuide);
    QCOMPARE(sheets->guideTitle(), QStringLiteral("Guía: Canal 3"));
    const QStringList rows = guideShown(*sheets);
    // Four entries, an hour each from midnight: the first is 00:00 to 01:00 and the fourth 03:00
    // to 04:00. The end of each title is left unchecked.
    QCOMPARE(rows.size(), 4);
    QVERIFY2(rows[0].startsWith(QStringLiteral("00:00|01:00|Programa 1 de ")), qPrintable(rows[0]));
    QVERIFY2(rows[0].endsWith(QStringLiteral("|Emisión.")), qPrintable(rows[0]));
    QVERIFY2(rows[3].startsWith(QStringLiteral("03:00|04:00|Programa 4 de ")), qPrintable(rows[3]));
    QVERIFY(page->handleBack());
    QCOMPARE(sheets->shown(), QString());
    // Closing also empties the entries, so an old guide cannot show up in the next one.
    QCOMPARE(sheets->listings(), QVariantList());
}

void TestPlayerSheets::guideAsSomeProvidersSendIt() {
    setFault("fault=odd_epg&action=get_short_epg");
    auto page = m_rig->open(liveRequest());
    page->showEpg();
    QTRY_COMPARE(page->sheets()->shown(), PlayerSheets::kGuide);
    // The entries that are no map go; the end comes from "stop".
    QCOMPARE(guideShown(*page->sheets()), QStringList{"22:30|00:05|Cine de noche|"});
}

void TestPlayerSheets::noGuideIsOneMessage_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("index");
    // Index 9 is channel 10, the one the provider has no programmes for. The reply is in order
    // here, and the message must be the same as for the failures below.
    QTest::newRow("a channel without guide") << "fault=none" << 9;
    QTest::newRow("server error") << "fault=status&code=500&action=get_short_epg" << 0;
    QTest::newRow("refused account") << "fault=http401&action=get_short_epg" << 0;
    QTest::newRow("not JSON") << "fault=bad_json&action=get_short_epg" << 0;
    QTest::newRow("HTML page") << "fault=html&action=get_short_epg" << 0;
    QTest::newRow("empty reply") << "fault=empty&action=get_short_epg" << 0;
}

void TestPlayerSheets::noGuideIsOneMessage() {
    QFETCH(QString, fault);
    QFETCH(int, index);
    setFault(fault);
    auto page = m_rig->open(liveRequest(index));
    // The serial tells a new message from an old one with the same text, so it is read before the
    // guide is asked for.
    const quint64 before = Snackbar::instance().serial();
    page->showEpg();
    QTRY_VERIFY(Snackbar::instance().serial() > before);
    QCOMPARE(Snackbar::instance().text(), PlayerSheets::kNoGuide);
    QVERIFY(Snackbar::instance().visible());
    QCOMPARE(page->sheets()->shown(), QString());
}

void TestPlayerSheets::guideOfTheChannelItWasAskedFor() {
    // The delay of 1.5 s keeps the answer away long enough for the channel change to come first.
    setFault("fault=slow_head&ms=1500&action=get_short_epg");
    auto page = m_rig->open(liveRequest(0));
    page->showEpg();
    // A zap while the provider answers.
    page->changeChannel(+1);
    QTRY_COMPARE(page->streamId(), QStringLiteral("2"));
    // QTRY_COMPARE gives up after five seconds by default; the longer limit leaves room for the
    // slowed answer.
    QTRY_COMPARE_WITH_TIMEOUT(page->sheets()->shown(), PlayerSheets::kGuide, 15000);
    // The guide is the first channel's, and so is its heading.
    QCOMPARE(page->sheets()->guideTitle(), QStringLiteral("Guía: Canal 1"));
    QVERIFY2(guideShown(*page->sheets()).first().contains(QStringLiteral("Programa 1 de ")),
             qPrintable(guideShown(*page->sheets()).first()));
    // The page has moved on to channel 2 while the sheet is headed by channel 1: the sheet keeps
    // the name from the moment of the request.
    QCOMPARE(page->title(), QStringLiteral("Canal 2"));
}

void TestPlayerSheets::guideAnswerAfterTheCloseShowsNothing() {
    setFault("fault=slow_head&ms=800&action=get_short_epg");
    auto page = m_rig->open(liveRequest(0));
    QSignalSpy opening(page->sheets(), &PlayerSheets::opening);
    page->showEpg();
    page->close();
    // A guide asked for after the page's has come back once the page's has.
    const XtreamService later(m_provider->base(), kUser, kPass);
    QCOMPARE(await(later.getChannelEpg(QStringLiteral("1"))).size(), 4);
    QCoreApplication::processEvents();
    QCOMPARE(opening.count(), 0);
    QCOMPARE(page->sheets()->shown(), QString());
    // The text alone proves nothing, as it may outlast its message. The test fails only if the
    // text is the one for a missing guide and it is visible too.
    QVERIFY(Snackbar::instance().text() != PlayerSheets::kNoGuide || !Snackbar::instance().visible());
}

// The test class is defined in a .cpp file, so the moc output is included at the end, where the
// class is already known.
LUMIVO_TEST_MAIN(TestPlayerSheets)
#include "tst_player_sheets.moc"
