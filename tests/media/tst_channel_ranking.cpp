/*
 * Checks how channels with similar names are grouped and which member of a group is chosen. Names
 * are reduced to keys, equal keys form groups of list positions, and the quality records at those
 * positions are scored to find a winner. bestPerGroup reports each decided winner, while best
 * keeps only those that had a viewable rival. The tables work through paired _data slots, and one
 * fixed instant is passed to the calls that depend on time.
 */
#include "media/channel_ranking.h"
#include "test_main.h"

using namespace lumivo;

namespace {

// In milliseconds. The helpers place their times one second earlier, so the records they build
// count as fresh.
constexpr qint64 kNow = 1'700'000'000'000;
using Qualities = QList<std::optional<ChannelQuality>>;

// No chip declaration or playback result is set, so the chip verdict stays unknown and the channel
// counts as viewable.
ChannelQuality viewable(int w, int h, std::optional<double> fps = 25.0, bool interlaced = false) {
    ChannelQuality q;
    q.status = QualityStatus::ok;
    q.checkedAt = kNow - 1000;
    VideoInfo v;
    v.codec = "h264";
    v.width = w;
    v.height = h;
    v.fps = fps;
    v.interlaced = interlaced;
    q.video = v;
    return q;
}

// Takes a copy, so the caller's record is unchanged. The time is set along with the ratio because
// a ratio without one is not fresh and would be ignored.
ChannelQuality withSpeed(ChannelQuality q, double ratio) {
    q.speedRatio = ratio;
    q.speedAt = kNow - 1000;
    return q;
}

ChannelQuality withStatus(QualityStatus s) {
    ChannelQuality q;
    q.status = s;
    q.checkedAt = kNow - 1000;
    return q;
}

} // namespace

class TestChannelRanking : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupKey_data();
    void groupKey();
    void isFootball_data();
    void isFootball();
    void emptyKeysStandAlone();
    void scores_data();
    void scores();
    void decisions_data();
    void decisions();
    void mismatchedLists();
};

// Keys are lower case, with Latin accents folded, quality and backup marks dropped and other
// separators reduced to single spaces. Cyrillic keeps its letters whole: the й in the first
// Cyrillic row is not reduced to и.
void TestChannelRanking::groupKey_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    // The country prefix loses its colon but stays, so this channel does not share a key with the
    // next row, "la 1".
    QTest::newRow("prefix and backup") << "ES: La 1 HD (backup)"
                                       << "es la 1";
    QTest::newRow("FHD") << "LA 1 FHD"
                         << "la 1";
    QTest::newRow("bars and 4K") << "|ES| Antena 3 4K"
                                 << "es antena 3";
    // The plus is part of the name and survives; the ampersand below does too.
    QTest::newRow("plus kept") << "M+ Deportes"
                               << "m+ deportes";
    QTest::newRow("accents folded") << "Canal+ Fútbol HD"
                                    << "canal+ futbol";
    QTest::newRow("square brackets") << "TV3 [backup]"
                                     << "tv3";
    QTest::newRow("dash and HD") << "TV3 - HD"
                                 << "tv3";
    QTest::newRow("plain") << "tv3"
                           << "tv3";
    QTest::newRow("ampersand, separators") << "Arte_&_Cultura • Ñoño/Niño·Çava"
                                           << "arte & cultura nono nino cava";
    // Tokens are matched as whole words: 1080p, 50fps and hevc go, while HDTV stays although it
    // begins with HD.
    QTest::newRow("quality tokens only whole") << "HDTV 1080p Sport 50fps hevc"
                                               << "hdtv sport";
    QTest::newRow("other marks become spaces") << "Cine*Star!  2"
                                               << "cine star 2";
    // Letters and digits of every script stay.
    QTest::newRow("cyrillic") << "Первый канал HD"
                              << "первый канал";
    QTest::newRow("cyrillic differs") << "Россия 1"
                                      << "россия 1";
    QTest::newRow("greek") << "ΕΡΤ1 HD"
                           << "ερτ1";
    QTest::newRow("arabic") << "الجزيرة HD"
                            << "الجزيرة";
    // The digit is kept as written and not turned into 1.
    QTest::newRow("arabic-indic digits") << "قناة ١"
                                         << "قناة ١";
    // Each of these letters takes two UTF-16 units in a QString. Handling the units one by one
    // would take them for marks and lose them.
    QTest::newRow("outside the BMP kept whole") << "𝐀𝐁 News"
                                                << "𝐀𝐁 news";
}

void TestChannelRanking::groupKey() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(ChannelRanking::groupKey(name), key);
}

// The match ignores case and accents and accepts the word anywhere in the name.
void TestChannelRanking::isFootball_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("football");
    QTest::newRow("accented") << "Canal+ Fútbol HD" << true;
    QTest::newRow("upper case") << "FUTBOL" << true;
    QTest::newRow("football") << "Football" << true;
    QTest::newRow("soccer") << "US Soccer" << true;
    QTest::newRow("upper accented") << "FÚTBOL" << true;
    QTest::newRow("other sport") << "Baloncesto" << false;
}

void TestChannelRanking::isFootball() {
    QFETCH(QString, name);
    QFETCH(bool, football);
    QCOMPARE(ChannelRanking::isFootball(name), football);
}

void TestChannelRanking::emptyKeysStandAlone() {
    // Names that reduce to nothing have nothing in common.
    const QStringList names{"HD", "***", "(backup)", "TV3", "tv3 hd"};
    const QList<QList<int>> groups = ChannelRanking::groups(names);
    // The first three names all reduce to an empty key. Grouping them by it would make unrelated
    // channels compete, so each gets a group of its own.
    QCOMPARE(groups, (QList<QList<int>>{{0}, {1}, {2}, {3, 4}}));

    const Qualities q{withSpeed(viewable(1920, 1080), 3), withSpeed(viewable(1280, 720), 3),
                      std::nullopt, std::nullopt, std::nullopt};
    // Positions 0 and 1 win as sole members of their groups. Position 2 has no record, and neither
    // have 3 and 4, so those groups stay undecided.
    QCOMPARE(ChannelRanking::bestPerGroup(names, q, kNow), (QList<int>{0, 1}));
    // None of the winners had a rival, so there is nothing to recommend.
    QCOMPARE(ChannelRanking::best(names, q, kNow), QList<int>{});
}

void TestChannelRanking::scores_data() {
    QTest::addColumn<ChannelQuality>("quality");
    QTest::addColumn<std::optional<double>>("score");
    QTest::addColumn<std::optional<double>>("bound");
    using OD = std::optional<double>;
    // Interlacing costs a quarter point here: the progressive FHD rows below score 3. That still
    // leaves 1080i25 ahead of 720p50.
    QTest::newRow("1080i25") << viewable(1920, 1080, 25.0, true) << OD(2.75) << OD(2.75);
    QTest::newRow("720p50") << viewable(1280, 720, 50.0) << OD(2.5) << OD(2.5);
    ChannelQuality stalled = viewable(1280, 720, 50.0);
    stalled.stalls = 2;
    stalled.watchSecs = 1200;
    stalled.statsAt = kNow - 1000;
    // Two stalls in twenty minutes halve the score, 2.5 to 1.25, and the bound with it.
    QTest::newRow("720p50, 2 stalls in 1200 s") << stalled << OD(1.25) << OD(1.25);
    QTest::newRow("2160p50") << viewable(3840, 2160, 50.0) << OD(4.5) << OD(4.5);
    QTest::newRow("SD, no fps") << viewable(720, 576, std::nullopt) << OD(1) << OD(1);
    // The speed lowers only the second value. A ratio of 1.2 gives 3 x 0.6 = 1.8 and 1.7 gives 3 x
    // 0.85 = 2.55, half the ratio as factor. Below real time the cut is harsher: 0.9 gives 3 x 0.3
    // = 0.9. At 2 nothing is taken off.
    QTest::newRow("FHD, ratio 1.2") << withSpeed(viewable(1920, 1080), 1.2) << OD(3) << OD(1.8);
    QTest::newRow("FHD, ratio 0.9") << withSpeed(viewable(1920, 1080), 0.9) << OD(3) << OD(0.9);
    QTest::newRow("FHD, ratio 1.7") << withSpeed(viewable(1920, 1080), 1.7) << OD(3) << OD(2.55);
    QTest::newRow("FHD, ratio 2") << withSpeed(viewable(1920, 1080), 2) << OD(3) << OD(3);
    ChannelQuality oldSpeed = withSpeed(viewable(1920, 1080), 0.5);
    // Exactly ten minutes old and thus expired, so the poor ratio of 0.5 no longer pulls the bound
    // below 3.
    oldSpeed.speedAt = kNow - 600'000;
    QTest::newRow("old speed ignored") << oldSpeed << OD(3) << OD(3);
    ChannelQuality refused = viewable(1920, 1080);
    refused.played = false;
    QTest::newRow("chip refused") << refused << OD() << OD();
    QTest::newRow("offline") << withStatus(QualityStatus::offline) << OD() << OD();
}

void TestChannelRanking::scores() {
    QFETCH(ChannelQuality, quality);
    QFETCH(std::optional<double>, score);
    QFETCH(std::optional<double>, bound);
    // Fuzzy: the speed factors are not exact in binary.
    QCOMPARE(quality.qualityScore(kNow).has_value(), score.has_value());
    // The -1 merely lets two absent values compare equal; the has_value check before it tells
    // absent from present.
    QCOMPARE(quality.qualityScore(kNow).value_or(-1), score.value_or(-1));
    QCOMPARE(quality.scoreUpperBound(kNow).has_value(), bound.has_value());
    QCOMPARE(quality.scoreUpperBound(kNow).value_or(-1), bound.value_or(-1));
}

// A group is decided only when no member could still change the outcome. Undecided groups appear
// in neither list, and groups with a single viewable member appear in perGroup but not in best.
void TestChannelRanking::decisions_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Qualities>("qualities");
    QTest::addColumn<QList<int>>("perGroup");
    QTest::addColumn<QList<int>>("best");
    const ChannelQuality fhd = withSpeed(viewable(1920, 1080), 3);
    const ChannelQuality hd = withSpeed(viewable(1280, 720), 3);
    const QStringList pair{"La 1 HD", "La 1 FHD"};

    QTest::newRow("single channel")
        << QStringList{"TV3"} << Qualities{fhd} << QList<int>{0} << QList<int>{};
    // Without a rival the speed cannot change the choice, so it need not be measured.
    QTest::newRow("single, no speed needed")
        << QStringList{"TV3"} << Qualities{viewable(1920, 1080)} << QList<int>{0} << QList<int>{};
    QTest::newRow("higher score wins")
        << pair << Qualities{hd, fhd} << QList<int>{1} << QList<int>{1};
    // The unknown member might turn out better, so HD is not declared the winner yet.
    QTest::newRow("member without record undecided")
        << pair << Qualities{hd, std::nullopt} << QList<int>{} << QList<int>{};
    ChannelQuality stale = fhd;
    // Thirty minutes, the limit at which an ok record stops being fresh.
    stale.checkedAt = kNow - 1'800'000;
    QTest::newRow("stale member undecided")
        << pair << Qualities{hd, stale} << QList<int>{} << QList<int>{};
    ChannelQuality watched = stale;
    // Ten minutes of viewing that ended a second ago make up for the old check, so the group can
    // be decided again.
    watched.watchSecs = 600;
    watched.statsAt = kNow - 1000;
    watched.stalls = 0;
    QTest::newRow("stale but recently watched counts")
        << pair << Qualities{hd, watched} << QList<int>{1} << QList<int>{1};
    // A fresh offline result is knowledge too: it removes that member and lets the other win,
    // though without a rival.
    QTest::newRow("only one viewable") << pair << Qualities{withStatus(QualityStatus::offline), hd}
                                       << QList<int>{1} << QList<int>{};
    QTest::newRow("none viewable")
        << QStringList{"A", "A HD", "A (bkp)"}
        << Qualities{withStatus(QualityStatus::offline), withStatus(QualityStatus::denied),
                     withStatus(QualityStatus::unreadable)}
        << QList<int>{} << QList<int>{};
    // FHD leads on quality, but its unmeasured download could be too slow, so the group waits.
    QTest::newRow("top without fresh speed undecided")
        << pair << Qualities{hd, viewable(1920, 1080)} << QList<int>{} << QList<int>{};
    QTest::newRow("slow download loses")
        << pair << Qualities{hd, withSpeed(viewable(1920, 1080), 0.8)} << QList<int>{0}
        << QList<int>{0};
    // Both ratios are above 2 and cost nothing, so the scores tie at 3 and the ratio of 4 beats
    // 2.5.
    QTest::newRow("tie broken by speed")
        << pair
        << Qualities{withSpeed(viewable(1920, 1080), 2.5), withSpeed(viewable(1920, 1080), 4)}
        << QList<int>{1} << QList<int>{1};
    QTest::newRow("full tie keeps list order")
        << pair << Qualities{fhd, fhd} << QList<int>{0} << QList<int>{0};
    // The FHD member would win on size, but the failed chip playback removes it. The two HD
    // members tie and the first is taken.
    ChannelQuality refused = fhd;
    refused.played = false;
    QTest::newRow("refused chip is no candidate")
        << QStringList{"A", "A HD", "A FHD"} << Qualities{hd, hd, refused} << QList<int>{0}
        << QList<int>{0};
    // B holds positions 0 and 2, A holds 1 and 3. The FHD record wins in each, giving 2 and 3.
    QTest::newRow("groups in order, per group ascending")
        << QStringList{"B HD", "A", "B", "A HD"} << Qualities{hd, hd, fhd, fhd} << QList<int>{2, 3}
        << QList<int>{2, 3};
    // Different scripts no longer collapse into one group.
    QTest::newRow("cyrillic names apart") << QStringList{"Первый", "Россия"} << Qualities{hd, fhd}
                                          << QList<int>{0, 1} << QList<int>{};
}

void TestChannelRanking::decisions() {
    QFETCH(QStringList, names);
    QFETCH(Qualities, qualities);
    QFETCH(QList<int>, perGroup);
    QFETCH(QList<int>, best);
    QCOMPARE(ChannelRanking::bestPerGroup(names, qualities, kNow), perGroup);
    QCOMPARE(ChannelRanking::best(names, qualities, kNow), best);
    // Grouped once, from the names or from their keys, the choices are the same.
    const QList<QList<int>> groups = ChannelRanking::groups(names);
    // Groups hold list positions, so the keys must stay in the order of the names.
    QStringList keys;
    for (const QString& name : names)
        keys << ChannelRanking::groupKey(name);
    QCOMPARE(ChannelRanking::groupsOfKeys(keys), groups);
    QCOMPARE(ChannelRanking::bestPerGroup(groups, qualities, kNow), perGroup);
    QCOMPARE(ChannelRanking::best(groups, qualities, kNow), best);
}

void TestChannelRanking::mismatchedLists() {
    // A shorter record list counts the rest as without record.
    const QStringList names{"TV3", "TV3 HD"};
    // TV3 HD has no record here, so the group stays undecided even though TV3 is viewable and
    // fast.
    QCOMPARE(ChannelRanking::bestPerGroup(names, {withSpeed(viewable(1920, 1080), 3)}, kNow),
             QList<int>{});
    // The type is spelled out because a bare {} would fit both the overload for names and the one
    // for groups.
    QCOMPARE(ChannelRanking::bestPerGroup(QStringList{}, {}, kNow), QList<int>{});
}

// The moc output follows here because the Q_OBJECT class is declared in a .cpp and not in a
// header.
LUMIVO_TEST_MAIN(TestChannelRanking)
#include "tst_channel_ranking.moc"
