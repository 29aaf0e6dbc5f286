#include "fixture_server.h"
#include "media_routes.h"
#include "playback/mpv_video_gate.h"
#include "test_main.h"

#include <mpv/client.h>

#include <clocale>
#include <memory>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 60000; // generous: the CI machine may be heavily loaded

// A bare player without any output that opens files without video, as the engine does
// before a view has its render context.
struct Player {
    mpv_handle* handle = nullptr;

    Player() {
        std::setlocale(LC_NUMERIC, "C");
        handle = mpv_create();
        for (const auto& [name, value] : {std::pair{"config", "no"},
                                          {"terminal", "no"},
                                          {"vo", "null"},
                                          {"ao", "null"},
                                          {"hwdec", "no"},
                                          {"idle", "yes"},
                                          {"vid", "no"}})
            mpv_set_option_string(handle, name, value);
        mpv_initialize(handle);
    }
    ~Player() { mpv_terminate_destroy(handle); }

    QString property(const char* name) const {
        char* value = mpv_get_property_string(handle, name);
        const QString text = value ? QString::fromUtf8(value) : QString();
        mpv_free(value);
        return text;
    }
    void load(const QUrl& url) const {
        const QByteArray address = url.toString().toUtf8();
        const char* args[] = {"loadfile", address.constData(), nullptr};
        mpv_command(handle, args);
    }
    // The file's tracks are chosen (the clip has audio, so one is selected).
    bool tracksChosen() const { return property("aid") == u"1"; }
};

} // namespace

class TestMpvVideoGate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        m_server.route(QStringLiteral("/sample.ts"),
                       mediaRoute(mediaFixture(QStringLiteral("sample.ts")), "video/mp2t"));
    }

    // How a file that was opened without video goes on after probing.
    void chooseTracks_data() {
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("output"); // what the view's context does while it waits
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("video"); // "vid" once the tracks are chosen

        QTest::newRow("context made while it waits") << true << kWaitMs << "created" << 1 << "1";
        QTest::newRow("context failed") << true << kWaitMs << "failed" << 1 << "no";
        QTest::newRow("waited long enough") << true << 50 << "" << 1 << "no";
        QTest::newRow("no view shown: no wait") << false << kWaitMs << "" << 0 << "no";
        QTest::newRow("context exists already") << false << kWaitMs << "before" << 0 << "1";
    }

    void chooseTracks() {
        QFETCH(bool, expected);
        QFETCH(int, waitMs);
        QFETCH(QString, output);
        QFETCH(int, held);
        QFETCH(QString, video);

        Player player;
        MpvVideoGate gate(player.handle, std::chrono::milliseconds(waitMs));
        if (output == u"before")
            gate.outputCreated();
        gate.expectOutput(expected);
        player.load(m_server.url(QStringLiteral("/sample.ts")));
        if (held) {
            QTRY_VERIFY_WITH_TIMEOUT(gate.holding() || gate.heldLoads() > 0, kWaitMs);
            if (output == u"created" || output == u"failed") {
                QVERIFY(gate.holding());
                // Still probed only: nothing chosen while it waits.
                QVERIFY(!player.tracksChosen());
                QCOMPARE(player.property("vid"), QStringLiteral("no"));
                if (output == u"created")
                    gate.outputCreated();
                else
                    gate.outputFailed();
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(player.tracksChosen(), kWaitMs);
        QCOMPARE(player.property("vid"), video);
        QCOMPARE(gate.heldLoads(), held);
        QVERIFY(!gate.holding());
        QCOMPARE(gate.hasOutput(), output == u"created" || output == u"before");
    }

    void freedContextIsNoOutput() {
        Player player;
        MpvVideoGate gate(player.handle, 50ms);
        gate.outputCreated();
        gate.outputCreated();
        gate.outputFreed();
        QVERIFY(gate.hasOutput());
        gate.outputFreed();
        QVERIFY(!gate.hasOutput());
        gate.outputFreed();
        gate.outputCreated();
        QVERIFY(gate.hasOutput());
    }

    // The player's end waits for every client: a file held at the gate must not hold it.
    void closingLetsAWaitingFileGo() {
        auto player = std::make_unique<Player>();
        auto gate = std::make_unique<MpvVideoGate>(player->handle, std::chrono::hours(1));
        gate->expectOutput(true);
        player->load(m_server.url(QStringLiteral("/sample.ts")));
        QTRY_VERIFY_WITH_TIMEOUT(gate->holding(), kWaitMs);
        gate.reset();
        QTRY_VERIFY_WITH_TIMEOUT(player->tracksChosen(), kWaitMs);
        player.reset();
    }

private:
    FixtureServer m_server;
};

LUMIVO_TEST_MAIN(TestMpvVideoGate)
#include "tst_mpv_video_gate.moc"
