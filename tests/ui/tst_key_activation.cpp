/*
 * Plays scripted key events against a KeyActivation and compares three results per row: which key
 * steps it took, how many taps it fired and how many long presses. run() builds a fresh activation
 * on a manual clock for each row, so time moves with the script's waits and no press carries over
 * from one row to the next. In the handled string each key step adds one character, H when it was
 * taken and a dot when it travels on, while waits and "blur" add none.
 */
#include "key_script.h"
#include "manual_clock.h"
#include "test_main.h"
#include "ui/focus/key_activation.h"

using namespace lumivo;
using namespace lumivo::test;
using Style = KeyActivation::Style;

namespace {

struct Outcome {
    QString handled;
    int taps = 0;
    int longPresses = 0;
};

// The declaration order matters: the callbacks write into outcome by reference and keys works on
// timers, so keys comes last and is destroyed first.
Outcome run(Style style, bool longPress, const QStringList& script) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    Outcome outcome;
    KeyActivation keys(style, timers, {[&] { ++outcome.taps; }, [&] { ++outcome.longPresses; }});
    keys.setLongPressEnabled(longPress);
    outcome.handled = playKeyScript(
        script, timers,
        [&](const KeyStep& step) {
            // The returned bool is what the handled string records. Presses and releases both
            // carry the repeat flag, so that a held key's repeats can be told from its real
            // key-down and key-up.
            return step.press ? keys.keyPress(step.key, step.autoRepeat)
                              : keys.keyRelease(step.key, step.autoRepeat);
        },
        [&] { keys.cancel(); });
    return outcome;
}

} // namespace

// Lets the test table carry the enum in a column. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(KeyActivation::Style)

// The activation keys of both focus wrappers, driven on a manual clock.
class TestKeyActivation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keys_data();
    void keys();
};

// Each row plays a key script (key_script.h) on one element.
void TestKeyActivation::keys_data() {
    QTest::addColumn<Style>("style");
    QTest::addColumn<bool>("longPress");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("handled");
    QTest::addColumn<int>("taps");
    QTest::addColumn<int>("longPresses");

    const Style card = Style::OnRelease;
    const Style classic = Style::OnPress;
    // New-style cards.
    QTest::newRow("card: OK pressed and released quickly taps once, on release")
        << card << true << QStringList{"+Select", "100ms", "-Select"} << "HH" << 1 << 0;
    QTest::newRow("card: nothing happens before the release")
        << card << true << QStringList{"+Return", "100ms"} << "H" << 0 << 0;
    for (const char* key : {"Select", "Return", "Enter", "Space"})
        QTest::addRow("card: %s activates", key)
            << card << false << QStringList{QStringLiteral("+") + key, QStringLiteral("-") + key}
            << "HH" << 1 << 0;
    // Seven key steps give seven H. The long press fires during the 650 ms, the further 2000 ms of
    // the same hold add no second one, and the release then adds no tap. With the next row this
    // places the limit above 599 ms and no higher than 650 ms.
    QTest::newRow("card: a 650 ms hold is one long press and no tap")
        << card << true << QStringList{"+Select", "*Select", "~Select", "*Select", "650ms",
                                       "~Select", "*Select", "2000ms",  "-Select"}
        << "HHHHHHH" << 0 << 1;
    QTest::newRow("card: 599 ms is still a tap")
        << card << true << QStringList{"+Enter", "599ms", "-Enter"} << "HH" << 1 << 0;
    // With long presses off, even 5000 ms fires nothing while the key is down; the one tap comes
    // from the final release.
    QTest::newRow("card without long press: a long hold taps once at release")
        << card << false
        << QStringList{"+Select", "*Select", "*Select", "5000ms", "*Select", "-Select"} << "HHHHH"
        << 1 << 0;
    // Repeats without a first key-down are taken, so they don't travel on, but they start neither
    // a tap nor a hold.
    QTest::newRow("card: key-repeat alone does nothing")
        << card << true << QStringList{"*Space", "~Space", "*Space"} << "HHH" << 0 << 0;
    QTest::newRow("card: the context-menu key is a long press at once")
        << card << true << QStringList{"+Menu", "-Menu"} << "HH" << 0 << 1;
    QTest::newRow("card without long press: the context-menu key travels on")
        << card << false << QStringList{"+Menu", "-Menu"} << ".." << 0 << 0;
    QTest::newRow("card: arrows and other keys travel on")
        << card << true
        << QStringList{"+Left", "-Left", "+Right", "+Up", "+Down", "*Down", "+A", "+Escape"}
        << "........" << 0 << 0;
    QTest::newRow("card: two presses, two taps")
        << card << true << QStringList{"+Select", "-Select", "+Select", "-Select"} << "HHHH" << 2
        << 0;
    // A key-up acts only after this element's own key-down; losing the focus forgets it.
    QTest::newRow("card: a release without its press does not tap")
        << card << true << QStringList{"-Select", "-Return"} << "HH" << 0 << 0;
    QTest::newRow("card: a release of another key does not tap")
        << card << true << QStringList{"+Select", "-Space"} << "HH" << 0 << 0;
    // The key is down for 300 + 650 = 950 ms in all, past the limit, so a timer still running
    // after the blur would show up as a long press.
    QTest::newRow("card: losing the focus stops the long press")
        << card << true << QStringList{"+Select", "300ms", "blur", "650ms", "-Select"} << "HH" << 0
        << 0;
    QTest::newRow("card: losing the focus forgets the press")
        << card << false << QStringList{"+Select", "blur", "-Select"} << "HH" << 0 << 0;
    // Classic tiles.
    QTest::newRow("classic: Enter activates on key-down")
        << classic << false << QStringList{"+Return", "-Return"} << "H." << 1 << 0;
    QTest::newRow("classic: select activates on key-down")
        << classic << false << QStringList{"+Select"} << "H" << 1 << 0;
    QTest::newRow("classic: Space, keypad Enter and the menu key travel on")
        << classic << false << QStringList{"+Space", "-Space", "+Enter", "-Enter", "+Menu"}
        << "....." << 0 << 0;
    // Long presses are enabled here, yet the 700 ms hold counts for nothing in this style. Of the
    // five key steps only the first is taken, hence one H and four dots.
    QTest::newRow("classic: key-repeat and a hold do nothing more")
        << classic << true
        << QStringList{"+Return", "*Return", "~Return", "*Return", "700ms", "-Return"} << "H...."
        << 1 << 0;
    QTest::newRow("classic: arrows travel on")
        << classic << false << QStringList{"+Left", "+Down"} << ".." << 0 << 0;
}

void TestKeyActivation::keys() {
    QFETCH(Style, style);
    QFETCH(bool, longPress);
    QFETCH(QStringList, script);
    QFETCH(QString, handled);
    QFETCH(int, taps);
    QFETCH(int, longPresses);
    const Outcome outcome = run(style, longPress, script);
    QCOMPARE(outcome.handled, handled);
    QCOMPARE(outcome.taps, taps);
    QCOMPARE(outcome.longPresses, longPresses);
}

LUMIVO_TEST_MAIN(TestKeyActivation)
#include "tst_key_activation.moc"
