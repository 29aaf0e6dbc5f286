/*
 * Checks epgNameKey(), which reduces a channel name or guide id to a short key, so that several
 * spellings of La 1 come out the same. Qt Test runs key_data() to fill the table and then key()
 * for each row. The rows pin down what is dropped (closed brackets, decoration words), what is
 * folded (accents) and what splits words.
 */
#include "data/epg/epg_names.h"
#include "test_main.h"

using namespace lumivo;

class TestEpgNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void key_data();
    void key();
};

void TestEpgNames::key_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("words joined") << "La 1"
                                  << "la1";
    QTest::newRow("quality and bracket dropped") << "La 1 HD (Backup)"
                                                 << "la1";
    QTest::newRow("plus kept, 4K dropped") << "Canal+ 4K"
                                           << "canal+";
    // The dot splits the id into "La1" and "es", and "es" is a decoration word.
    QTest::newRow("guide id") << "La1.es"
                              << "la1";
    QTest::newRow("accents folded") << "Teledeporte Ñ Cataluña ÀÉÍÓÚ"
                                    << "teledeportencatalunaaeiou";
    QTest::newRow("square brackets") << "[ES] Antena 3 [FHD]"
                                     << "antena3";
    QTest::newRow("first closing bracket ends the part") << "A (b [c) d]"
                                                         << "ad";
    // The bracket merely splits words here; "ES" then goes as a decoration word.
    QTest::newRow("unclosed bracket stays") << "Cuatro (ES"
                                            << "cuatro";
    QTest::newRow("punctuation splits words") << "M+ Liga de Campeones 2|HEVC"
                                              << "m+ligadecampeones2";
    QTest::newRow("tv alone dropped, tv3 kept") << "TV3 tv Cat"
                                                << "tv3cat";
    QTest::newRow("every decoration word")
        << "sd hd fhd uhd qhd 4k 8k 2k hevc h265 h264 x265 avc 1080 1080p 1080i 720 "
           "720p 576 576i 2160 2160p 50fps 60fps 25fps hdr hdr10 sdr raw backup bkp "
           "bk alt vip multi multiaudio es esp spain tv"
        << "";
    // Ø and ß have no plain letter to fold to, so "straße" becomes "stra" and "e".
    QTest::newRow("other letters become spaces") << "Ørsted straße"
                                                 << "rstedstrae";
    QTest::newRow("empty") << ""
                           << "";
}

void TestEpgNames::key() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(epgNameKey(name), key);
}

LUMIVO_TEST_MAIN(TestEpgNames)
#include "tst_epg_names.moc"
