#include "page_harness.h"
#include "player_rig.h"
#include "test_main.h"

#include "ui/navigator.h"

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

class TestPlayerView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void smoke() {
        PlayerRig rig;
        PageHarness harness;
        qWarning() << "frame" << harness.frame() << Navigator::instance().host();
        PlayerRequest request{.url = "http://tv.example/m.mp4", .title = "Película"};
        QQuickItem* page = harness.push("PlayerPage", {{"request", QVariant::fromValue(request)}});
        QVERIFY(page);
        auto* state = harness.state<PlayerPageState>();
        QVERIFY(state);
        QTRY_VERIFY(state->hasSession());
        QCOMPARE(state->title(), QStringLiteral("Película"));
    }
};

LUMIVO_TEST_MAIN(TestPlayerView)
#include "tst_player_view.moc"
