/*
 * Pins the sizes CardMetrics gives for cards and rows by working out the expected values from
 * their parts: picture, text lines and gaps. The form factor sets the poster width and a text
 * scale, and the other sizes follow from these two. QCOMPARE on doubles allows for tiny rounding
 * differences, so the sums need not be written in the order CardMetrics uses.
 */
#include "test_main.h"

#include "ui/theme/theme.h"
#include "widgets/card_metrics.h"

using namespace lumivo;

class TestCardMetrics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizesFollowTheFormFactor_data();
    void sizesFollowTheFormFactor();
    void posterHeightCountsTwoTitlesASubtitleAndItsGaps();
    void decodeWidth_data();
    void decodeWidth();
};

void TestCardMetrics::sizesFollowTheFormFactor_data() {
    QTest::addColumn<FormFactor>("factor");
    QTest::addColumn<double>("posterWidth");
    QTest::addColumn<double>("textScale");
    QTest::newRow("tv") << FormFactor::tv << 168.0 << 1.25;
    QTest::newRow("phone") << FormFactor::phone << 112.0 << 1.0;
    QTest::newRow("desktop") << FormFactor::desktop << 150.0 << 1.0;
}

void TestCardMetrics::sizesFollowTheFormFactor() {
    QFETCH(FormFactor, factor);
    QFETCH(double, posterWidth);
    QFETCH(double, textScale);
    // On the tv 14 × 1.25 × 1.25 = 21.875; on the phone and the desktop, with a scale of 1, 17.5.
    const double titleLine = 14 * textScale * 1.25;
    const double subtitleLine = 12.5 * textScale * 1.35;
    QCOMPARE(CardMetrics::posterWidth(factor), posterWidth);
    QCOMPARE(CardMetrics::wideWidth(factor), 1.6 * posterWidth);
    QCOMPARE(CardMetrics::titleLine(factor), titleLine);
    QCOMPARE(CardMetrics::subtitleLine(factor), subtitleLine);
    QCOMPARE(CardMetrics::headingLine(factor), 19 * textScale * 1.25);

    const double w = posterWidth;
    QCOMPARE(CardMetrics::posterHeight(w, factor),
             1.5 * w + 6 + 6 + 2 * titleLine + subtitleLine + 4);
    // A wide card has a 16:9 picture and one title line, not the poster's two: on the tv 151.2 +
    // 12 + 21.875 + 21.09375 + 4 = 210.16875.
    const double wide = 1.6 * posterWidth;
    QCOMPARE(CardMetrics::widePictureHeight(wide), wide * 9 / 16);
    QCOMPARE(CardMetrics::wideHeight(wide, factor),
             wide * 9 / 16 + 6 + 6 + titleLine + subtitleLine + 4);
    // A row: 16 above its heading, the heading, 8 below it, 6 above and below the cards.
    const double card = CardMetrics::posterHeight(w, factor);
    QCOMPARE(CardMetrics::rowHeight(card, factor), 16 + 19 * textScale * 1.25 + 8 + 12 + card);
}

void TestCardMetrics::posterHeightCountsTwoTitlesASubtitleAndItsGaps() {
    // On the desktop: title small 14 × 1.25, body small 12.5 × 1.35.
    const double w = 150;
    // Taking away the picture's 225 leaves text and gaps: 35 + 16.875 + 16 = 67.875, where 16 is
    // the 6 + 6 + 4 of the formula above.
    const double extra = CardMetrics::posterHeight(w, FormFactor::desktop) - 1.5 * w;
    QCOMPARE(extra, 2 * 17.5 + 16.875 + 16);
    // The picture's height follows the width given, the text does not.
    QCOMPARE(CardMetrics::posterHeight(200, FormFactor::desktop) -
                 CardMetrics::posterHeight(100, FormFactor::desktop),
             150.0);
}

void TestCardMetrics::decodeWidth_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << 150.0 << 1.0 << 150;
    QTest::newRow("high density") << 150.0 << 2.0 << 300;
    // 150 × 1.25 = 187.5, and the half goes up.
    QTest::newRow("rounded up") << 150.0 << 1.25 << 188;
    QTest::newRow("rounded down") << 140.3 << 1.0 << 140;
    // Taken as it stands, a ratio of 0 would make the decoded picture 0 wide.
    QTest::newRow("no ratio counts as one") << 150.0 << 0.0 << 150;
    QTest::newRow("no width yet") << 0.0 << 2.0 << 0;
}

void TestCardMetrics::decodeWidth() {
    QFETCH(double, width);
    QFETCH(double, ratio);
    QFETCH(int, expected);
    QCOMPARE(CardMetrics::decodeWidth(width, ratio), expected);
}

LUMIVO_TEST_MAIN(TestCardMetrics)

#include "tst_card_metrics.moc"
