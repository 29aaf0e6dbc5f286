#include "../screens/player/player_rig.h"
#include "component_scene.h"
#include "page_harness.h"
#include "test_main.h"

#include "ui/l10n/texts.h"
#include "ui/navigator.h"

#include <QScopeGuard>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// A screen with the mini player as its top layer, as the classic live grid places it.
const QByteArray kHost = R"(
Item {
    Rectangle { anchors.fill: parent; color: Theme.background }
    // The host's own content under the preview, as the grid's tiles lie under it.
    MouseArea {
        objectName: "hostContent"
        property int taps: 0
        anchors.fill: parent
        onClicked: taps++
    }
    LText {
        objectName: "hostTitle"
        x: 40; y: 40
        text: "Canales en directo"
        textStyle: Theme.headlineMedium
    }
    LButton { objectName: "hostButton"; x: 40; y: 100; text: "Deportes" }
    MiniPlayerWidget {}
}
)";

const HeaderMap kListHeaders{{"User-Agent", "ListaTV/2.1"}, {"Referer", "http://lista.example/"}};

QCoro::Task<PlayerManager::SessionPtr> play(const QString& title, HeaderMap headers = {}) {
    return PlayerManager::open(QStringLiteral("http://tv.example/live/u/p/7.ts"), title, true,
                               QStringLiteral("7"),
                               QVariantMap{{"dns", "http://tv.example"}, {"user", "u"}},
                               std::move(headers), 32 * 1048576);
}

} // namespace

// The mini player over a page of the harness, on the fake engine: nothing without a
// session, the playing item with pause and close, and the way back to the full player
// with the item's own request headers.
class TestMiniPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_rig = std::make_unique<PlayerRig>();
        m_harness = std::make_unique<PageHarness>();
    }
    void cleanup() {
        m_harness.reset();
        m_rig.reset();
    }

    void nothingWithoutASession();
    void showsWhatPlaysWithPauseAndClose();
    void reopensInThePlayerWithItsHeaders();
    void clicksOnThePreviewStayInIt_data();
    void clicksOnThePreviewStayInIt();
    void screenshots_data();
    void screenshots();

private:
    QQuickItem* host() {
        QQuickItem* item = showOnPage(*m_harness, kHost);
        m_harness->settle();
        return item;
    }

    std::unique_ptr<PlayerRig> m_rig;
    std::unique_ptr<PageHarness> m_harness;
};

void TestMiniPlayer::nothingWithoutASession() {
    QVERIFY(host());
    QQuickItem* mini = m_harness->find("miniPlayer");
    QVERIFY(mini);
    QVERIFY(!mini->isVisible());
    QVERIFY(!m_harness->find("miniPlayerBox")->isVisible());
    // Nothing of it to reach with the keys either.
    m_harness->find("hostButton")->forceActiveFocus();
    m_harness->press(Qt::Key_Down);
    m_harness->press(Qt::Key_Right);
    m_harness->settle();
    QCOMPARE(m_harness->focusedName(), QStringLiteral("hostButton"));
}

void TestMiniPlayer::showsWhatPlaysWithPauseAndClose() {
    QVERIFY(host());
    await(play(QStringLiteral("Canal 7 HD")));
    QQuickItem* box = m_harness->find("miniPlayerBox");
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->size(), QSizeF(240, 140));
    const QRectF placed = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    QCOMPARE(placed.right(), m_harness->window()->width() - 16.0);
    QCOMPARE(placed.bottom(), m_harness->window()->height() - 16.0);
    QCOMPARE(m_harness->find("miniPlayerTitle")->property("semanticLabel").toString(),
             QStringLiteral("Canal 7 HD"));
    QQuickItem* pause = m_harness->find("miniPlayerPause");
    QCOMPARE(pause->property("tooltip").toString(), QStringLiteral("Reproducir"));
    FakeEngine* engine = m_rig->engine();
    engine->pushSnapshot({.playing = true, .position = 2s});
    QTRY_COMPARE(pause->property("tooltip").toString(), QStringLiteral("Pausar"));

    // Reached with the keys from the page: down and right to the title, then its buttons.
    m_harness->find("hostButton")->forceActiveFocus();
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("miniPlayerTitle"));
    m_harness->press(Qt::Key_Right);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("miniPlayerPause"));
    engine->clearCalls();
    m_harness->press(Qt::Key_Return);
    QCOMPARE(engine->calls(), QStringList{"pause"});
    // The engine answers with its paused picture; the button follows.
    engine->pushSnapshot({.playing = false});
    QTRY_COMPARE(pause->property("tooltip").toString(), QStringLiteral("Reproducir"));

    // Close ends the playback and the preview; the page stays.
    const int depth = Navigator::instance().depth();
    m_harness->press(Qt::Key_Right);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("miniPlayerClose"));
    PlayerManager::SessionPtr session = PlayerManager::session();
    m_harness->press(Qt::Key_Return);
    QTRY_VERIFY(!m_harness->find("miniPlayer")->isVisible());
    QVERIFY(!PlayerManager::session());
    QTRY_VERIFY(session->isDisposed());
    QCOMPARE(Navigator::instance().depth(), depth);
    QVERIFY(m_harness->find("hostTitle")->isVisible());
}

void TestMiniPlayer::reopensInThePlayerWithItsHeaders() {
    QVERIFY(host());
    // A list that needs its User-Agent and Referer.
    await(play(QStringLiteral("Canal 7 HD"), kListHeaders));
    QTRY_VERIFY(m_harness->find("miniPlayerBox")->isVisible());
    FakeEngine* engine = m_rig->engine();
    const int depth = Navigator::instance().depth();
    m_harness->find("miniPlayerTitle")->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE(Navigator::instance().depth(), depth + 1);
    auto* player = m_harness->state<PlayerPageState>();
    QVERIFY(player);
    QTRY_VERIFY(player->hasSession());
    // The same session opens the item again, with the headers of its first opening, as
    // a live channel without a zap list.
    QCOMPARE(m_rig->engineCount(), 1);
    QTRY_COMPARE(engine->openCount(), 2);
    const PlaybackSource again = *engine->lastSource();
    QCOMPARE(again.url, QStringLiteral("http://tv.example/live/u/p/7.ts"));
    QCOMPARE(again.headers, kListHeaders);
    QCOMPARE(again.kind, ContentKind::live);
    QCOMPARE(again.startAt, std::optional<std::chrono::milliseconds>());
    QCOMPARE(player->title(), QStringLiteral("Canal 7 HD"));
    QCOMPARE(player->streamId(), QStringLiteral("7"));
    QVERIFY(!player->canZap());
    QCOMPARE(player->server(), QStringLiteral("http://tv.example"));

    // Leaving the player stops the session: back on the page, no preview.
    Navigator::instance().pop();
    QTRY_VERIFY(!m_harness->find("miniPlayer")->isVisible());
    QVERIFY(!PlayerManager::session());
}

void TestMiniPlayer::clicksOnThePreviewStayInIt_data() {
    // Where to click, from the box's top left corner, and whether the host gets it.
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<bool>("hostTaps");
    QTest::newRow("the picture") << QPointF(120, 50) << false;
    QTest::newRow("the border") << QPointF(0.5, 70) << false;
    QTest::newRow("beside the buttons") << QPointF(239, 120) << false;
    QTest::newRow("beside the box") << QPointF(-30, 70) << true;
}

void TestMiniPlayer::clicksOnThePreviewStayInIt() {
    QFETCH(QPointF, at);
    QFETCH(bool, hostTaps);
    QVERIFY(host());
    await(play(QStringLiteral("Canal 7 HD")));
    QQuickItem* box = m_harness->find("miniPlayerBox");
    QTRY_VERIFY(box->isVisible());
    const int depth = Navigator::instance().depth();
    const QPoint point = box->mapToScene(at).toPoint();
    QTest::mouseClick(m_harness->window(), Qt::LeftButton, {}, point);
    m_harness->settle();
    QCOMPARE(m_harness->find("hostContent")->property("taps").toInt(), hostTaps ? 1 : 0);
    // Only the title opens the full player.
    QCOMPARE(Navigator::instance().depth(), depth);
    QVERIFY(PlayerManager::session());
}

void TestMiniPlayer::screenshots_data() {
    PageHarness::addPictureRows();
}

void TestMiniPlayer::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    Texts::instance().setLanguage(language);
    const auto restoreLanguage =
        qScopeGuard([] { Texts::instance().setLanguage(QStringLiteral("es")); });
    m_harness->resize(size.width(), size.height());
    QVERIFY(host());
    await(play(QStringLiteral("Un canal con un nombre largo de verdad · HD")));
    m_rig->engine()->pushSnapshot({.playing = true, .position = 2s});
    QTRY_VERIFY(m_harness->find("miniPlayerBox")->isVisible());
    m_harness->find("miniPlayerTitle")->forceActiveFocus();
    m_harness->screenshot(QStringLiteral("mini-player-%1-%2").arg(language).arg(size.width()));
}

LUMIVO_TEST_MAIN(TestMiniPlayer)
#include "tst_mini_player.moc"
