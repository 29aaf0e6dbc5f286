#include "fake_engine.h"
#include "fixture_server.h"
#include "livetv_scenario.h"
#include "page_harness.h"
#include "test_main.h"

#include "playback/player_manager.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQuickItem>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// A channel logo as providers serve them: a coloured block with letters on it.
QByteArray logoPng(int n) {
    static const QList<QColor> colours{QColor(0xC6, 0x28, 0x28), QColor(0x15, 0x65, 0xC0),
                                       QColor(0x2E, 0x7D, 0x32), QColor(0xF9, 0xA8, 0x25),
                                       QColor(0x6A, 0x1B, 0x9A)};
    QImage image(160, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colours[n % colours.size()]);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(8, 20, 144, 80), 16, 16);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(38);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(8, 20, 144, 80), Qt::AlignCenter, QStringLiteral("TV") + QString::number(n));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// The live TV page in a real window with the real frame and focus: rows with their
// guide lines and badges, keys on rows, the layouts by window width, the list choice,
// the best-now view, the empty states, and the focus on return from the player.
class TestLiveTvPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void rowsWithGuideAndBadges();
    void keysOnRows();
    void backFromThePlayerFocusesTheLastChannel();
    void narrowWindowHasTheCategoryDropDown();
    void listChoice();
    void bestNowView();
    void emptyCategory();
    void noLists();

private:
    // 450 channels in three categories (one of them football), with logos, a guide around
    // the clock, badges and duplicate names for the best marks.
    void seed(LiveTvScenario& world, bool withLogos);
    // The page over `world`; with `rows`, once its first rows show with the first one
    // focused. Null when it could not be made or its rows did not come.
    LiveTvState* open(PageHarness& harness, LiveTvScenario& world, bool rows = true);
    static void shoot(PageHarness& harness, const QString& name);

    std::unique_ptr<FixtureServer> m_logos;
};

void TestLiveTvPage::init() {
    Snackbar::instance().dismiss();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestLiveTvPage::cleanup() {
    LiveTvServices::useForTests(std::nullopt);
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestLiveTvPage::seed(LiveTvScenario& world, bool withLogos) {
    if (withLogos && !m_logos) {
        m_logos = std::make_unique<FixtureServer>();
        for (int n = 0; n < 5; ++n) {
            FixtureRoute route;
            route.body = logoPng(n);
            route.headers = {{"Content-Type", "image/png"}};
            m_logos->route(QStringLiteral("/logo/%1.png").arg(n), route);
        }
    }
    const qint64 now = LiveTvScenario::kNow;
    const qint64 list = world.addM3u(QStringLiteral("Mi lista"));
    QList<ImportRow> rows =
        LiveTvScenario::channels(QStringLiteral("c"), 250, QStringLiteral("cine"), true) +
        LiveTvScenario::channels(QStringLiteral("n"), 180, QStringLiteral("news"), true) +
        LiveTvScenario::channels(QStringLiteral("f"), 20, QStringLiteral("futbol"), true);
    const QStringList names{"La 1 HD",   "La 1 FHD", "Antena 3",     "Cuatro HD",
                            "Telecinco", "laSexta",  "Movistar+",    "DAZN LaLiga",
                            "Canal Sur", "TV3",      "Cine Clásico", "Documentales 24h"};
    for (int i = 0; i < names.size(); ++i)
        rows[i].name = names[i];
    // The football channels come in pairs of one broadcast.
    const QStringList football{"M+ LaLiga",      "DAZN 1",      "DAZN 2",    "Gol Play",
                               "beIN Sports",    "Eurosport 1", "LaLiga TV", "M+ Champions",
                               "Real Madrid TV", "Barça TV"};
    for (int k = 0; k < 20; ++k)
        rows[430 + k].name =
            football[k / 2] + (k % 2 ? QStringLiteral(" HD") : QStringLiteral(" FHD"));
    for (int i = 0; i < rows.size(); ++i) {
        if (withLogos && i % 3 != 2)
            rows[i].logo = m_logos->url(QStringLiteral("/logo/%1.png").arg(i % 5)).toString();
        if (i % 7 == 3) {
            rows[i].catchupType = QStringLiteral("default");
            rows[i].catchupDays = 7;
        }
    }
    world.seed.import(list, rows,
                      {{ItemKind::live, QStringLiteral("cine"), QStringLiteral("Cine y series")},
                       {ItemKind::live, QStringLiteral("news"), QStringLiteral("Noticias")},
                       {ItemKind::live, QStringLiteral("futbol"), QStringLiteral("Fútbol")}});
    const QStringList titles{"Telediario",          "Informe semanal", "El hormiguero",
                             "Cine: Casablanca",    "Pasapalabra",     "Liga: Betis - Sevilla",
                             "Documental: océanos", "La Resistencia"};
    const QStringList matches{"Liga: Betis - Sevilla",
                              "Premier: Arsenal - Chelsea",
                              "Champions: previa",
                              "Serie A: Milan - Inter",
                              "Fútbol sala",
                              "Liga F: Barça - Madrid",
                              "Resumen de la jornada",
                              "Copa: Celta - Valencia",
                              "Bundesliga: Bayern - Dortmund",
                              "Tertulia deportiva"};
    for (int k = 0; k < 20; ++k) {
        const QString id = QStringLiteral("gf") + QString::number(k);
        world.seed.addProgramme(list, id, now - 1'800'000 - k * 120'000, now + 3'600'000,
                                matches[k / 2]);
    }
    for (int i = 0; i < 60; ++i) {
        const QString id = QStringLiteral("gc") + QString::number(i);
        if (i % 5 == 4)
            continue; // no guide
        if (i % 5 == 3) {
            world.seed.addProgramme(list, id, now + 1'200'000, now + 4'800'000,
                                    titles[(i + 1) % titles.size()]);
            continue; // only a next programme
        }
        world.seed.addProgramme(list, id, now - 900'000 - i * 60'000, now + 30'000 + i * 60'000,
                                titles[i % titles.size()]);
        world.seed.addProgramme(list, id, now + 30'000 + i * 60'000, now + 3'600'000,
                                titles[(i + 3) % titles.size()]);
    }
    QHash<QString, ChannelQuality> records;
    const auto url = [&](int i) { return *rows[i].streamUrl; };
    records.insert(url(0), probed(now, 720, 1.2));
    records.insert(url(1), probed(now, 1080, 1.6));
    records.insert(url(2), probed(now, 1080));
    records.insert(url(3), probed(now, 2160));
    records.insert(url(4), offline(now));
    records.insert(url(6), probed(now, 576));
    for (int i = 430; i < 450; ++i)
        records.insert(url(i), i % 2 ? offline(now) : probed(now, 1080, 1.0 + (i % 5) * 0.1));
    world.makeQuality(records);
}

LiveTvState* TestLiveTvPage::open(PageHarness& harness, LiveTvScenario& world, bool rows) {
    LiveTvServices::useForTests(world.services());
    // The models' testers run with the state's own tests: here they would ask the
    // channel model for more pages on every change, as no view does.
    if (!harness.push(QStringLiteral("CatalogLiveScreen"),
                      {{QStringLiteral("config"), QVariantMap{}}}))
        return nullptr;
    auto* state = harness.state<LiveTvState>();
    if (state && rows && !harness.waitFor([&] {
            return state->channels()->count() > 0 && harness.focusedName() == u"channel_0";
        }))
        return nullptr;
    return state;
}

void TestLiveTvPage::shoot(PageHarness& harness, const QString& name) {
    const QString path = harness.screenshot(name);
    QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
}

void TestLiveTvPage::rowsWithGuideAndBadges() {
    LiveTvScenario world;
    seed(world, true);
    PageHarness harness;
    LiveTvState* state = open(harness, world);
    QVERIFY(state);
    QCOMPARE(state->channels()->count(), 200);
    // The first channel has the focus once the page shows its rows (open() waited).
    // Rows that were built asked for probes.
    QVERIFY(!world.quality->foregroundKeys().isEmpty());
    // The duplicates "La 1 HD" and "La 1 FHD": the FHD one is marked best.
    QVERIFY(state->channels()->at(1).best);
    QVERIFY(!state->channels()->at(0).best);
    QVERIFY(harness.find(QStringLiteral("categoryList"))->isVisible());
    QVERIFY(!harness.find(QStringLiteral("categoryChoice"))->isVisible());
    QVERIFY(!harness.find(QStringLiteral("listChoice"))->isVisible());
    harness.settle(300); // logos
    for (const QString& language : {QStringLiteral("es"), QStringLiteral("en")}) {
        Texts::instance().setLanguage(language);
        harness.resize(1280, 720);
        shoot(harness, QStringLiteral("livetv_rows_1280_") + language);
        harness.resize(1100, 720);
        shoot(harness, QStringLiteral("livetv_rows_1100_") + language);
    }
    // The guide's minute: the first row's programme changes in place, the focus stays.
    world.timers.advance(60'000);
    harness.settle();
    QCOMPARE(harness.focusedName(), QStringLiteral("channel_0"));
}

void TestLiveTvPage::keysOnRows() {
    LiveTvScenario world;
    seed(world, false);
    PageHarness harness;
    LiveTvState* state = open(harness, world);
    QVERIFY(state);
    // Arrows move between rows; the row that gains the focus is noted.
    harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Down);
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"channel_2"; }));
    QCOMPARE(state->focusedIndex(), 2);
    // Held OK toggles the favourite once and plays nothing.
    harness.keyDown(Qt::Key_Return);
    harness.keyRepeat(Qt::Key_Return);
    harness.keyRepeat(Qt::Key_Return);
    harness.keyUp(Qt::Key_Return);
    QVERIFY(harness.waitFor([&] { return state->channels()->at(2).favorite; }));
    QVERIFY(world.played.isEmpty());
    QCOMPARE(Snackbar::instance().text(), LiveTvState::kAddedText);
    // F on the focused row toggles it back.
    harness.press(Qt::Key_F);
    QVERIFY(harness.waitFor([&] { return !state->channels()->at(2).favorite; }));
    QCOMPARE(harness.focusedName(), QStringLiteral("channel_2"));
    // A short OK plays it on release.
    harness.keyDown(Qt::Key_Return);
    QVERIFY(world.played.isEmpty());
    harness.keyUp(Qt::Key_Return);
    QCOMPARE(world.played.size(), 1);
    QCOMPARE(world.played.first().item.extId, QStringLiteral("c2"));
    world.closePlayer();
    harness.settle();
    // Left leaves the rows for the category list, on the category shown.
    harness.press(Qt::Key_Left);
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"category___todos__"; }));
    // A click on a row's star toggles its favourite and plays nothing.
    QQuickItem* star = PageHarness::findIn(harness.find(QStringLiteral("channel_3")),
                                           QStringLiteral("favoriteStar"));
    QVERIFY(star);
    QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                      star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
    QVERIFY(harness.waitFor([&] { return state->channels()->at(3).favorite; }));
    QCOMPARE(world.played.size(), 1);
    // The pointer resting on the star brings up its tooltip.
    QQuickItem* tip = PageHarness::findIn(star, QStringLiteral("pointerTip"));
    QVERIFY(tip);
    QTest::mouseMove(harness.window(), QPoint(2, 2));
    QTest::mouseMove(harness.window(),
                     star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
    QVERIFY(harness.waitFor([&] { return tip->property("active").toBool(); }));
}

void TestLiveTvPage::backFromThePlayerFocusesTheLastChannel() {
    LiveTvScenario world;
    seed(world, false);
    PageHarness harness;
    LiveTvState* state = open(harness, world);
    QVERIFY(state);
    // Down to channel 50 and OK.
    for (int i = 0; i < 50; ++i)
        harness.press(Qt::Key_Down);
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"channel_50"; }));
    harness.press(Qt::Key_Return);
    QCOMPARE(world.played.size(), 1);
    QCOMPARE(world.played.first().item.extId, QStringLiteral("c50"));
    QCOMPARE(world.played.first().context.channelContext.size(), 200);
    // The player opens channel 50, and the user zaps to 53 there: each through the player
    // manager, as the player page does.
    PlayerManager::setEngineFactory([] { return std::make_unique<FakeEngine>(); });
    for (int id = 50; id <= 53; ++id) {
        const QString channel = QStringLiteral("c") + QString::number(id);
        await(PlayerManager::open(QStringLiteral("http://cdn.example/") + channel, channel, true,
                                  channel, std::nullopt, {}, 1 << 20));
    }
    world.closePlayer();
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"channel_53"; }));
    QCOMPARE(state->focusedIndex(), 53);
    auto* list = qobject_cast<QQuickItem*>(harness.find(QStringLiteral("channelList")));
    QVERIFY(list);
    QQuickItem* row = harness.focused();
    // The row is in view once the list's scrolling (the jump, then the focus centring,
    // which may still be finishing a move of before) comes to rest.
    const auto inView = [&] {
        const QPointF at = row->mapToItem(list, QPointF(0, 0));
        return at.y() >= 0 && at.y() + row->height() <= list->height();
    };
    QVERIFY2(harness.waitFor(inView),
             qPrintable(QString::number(row->mapToItem(list, QPointF(0, 0)).y())));
    await(PlayerManager::stop());
    PlayerManager::resetForTests();
}

void TestLiveTvPage::narrowWindowHasTheCategoryDropDown() {
    LiveTvScenario world;
    seed(world, false);
    PageHarness harness(700, 720);
    LiveTvState* state = open(harness, world);
    QVERIFY(state);
    QVERIFY(!harness.find(QStringLiteral("categoryList"))->isVisible());
    QQuickItem* choice = harness.find(QStringLiteral("categoryChoice"));
    QVERIFY(choice->isVisible());
    choice->forceActiveFocus();
    harness.press(Qt::Key_Return);
    QVERIFY(harness.waitFor(
        [&] { return harness.find(QStringLiteral("categoryChoiceMenu"))->isVisible(); }));
    // The entries: all, favourites, best now (a football category), then the three.
    harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Return);
    QVERIFY(harness.waitFor([&] { return state->category() == u"news"; }));
    QVERIFY(!harness.find(QStringLiteral("categoryChoiceMenu"))->isVisible());
    QVERIFY(harness.waitFor([&] { return state->channels()->count() == 180; }));
    QCOMPARE(choice->property("currentLabel").toString(), QStringLiteral("Noticias"));
    shoot(harness, QStringLiteral("livetv_narrow_700"));
    // Escape closes an open choice without leaving the page.
    choice->forceActiveFocus();
    harness.press(Qt::Key_Return);
    QVERIFY(harness.find(QStringLiteral("categoryChoiceMenu"))->isVisible());
    harness.press(Qt::Key_Escape);
    QVERIFY(!harness.find(QStringLiteral("categoryChoiceMenu"))->isVisible());
    QCOMPARE(Navigator::instance().depth(), 1);
}

void TestLiveTvPage::listChoice() {
    LiveTvScenario world;
    seed(world, false);
    const qint64 second = world.addM3u(QStringLiteral("Lista del gimnasio"));
    world.seed.import(second, LiveTvScenario::channels(QStringLiteral("g"), 5, {}, true));
    PageHarness harness;
    LiveTvState* state = open(harness, world);
    QVERIFY(state);
    QCOMPARE(state->channels()->count(), 200);
    QQuickItem* choice = harness.find(QStringLiteral("listChoice"));
    QVERIFY(choice->isVisible());
    QCOMPARE(choice->property("currentLabel").toString(), QStringLiteral("Mi lista"));
    state->selectCategory(QStringLiteral("news"));
    choice->forceActiveFocus();
    harness.press(Qt::Key_Return);
    QVERIFY(harness.waitFor(
        [&] { return harness.find(QStringLiteral("listChoiceMenu"))->isVisible(); }));
    shoot(harness, QStringLiteral("livetv_list_choice"));
    harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Return);
    QVERIFY(harness.waitFor([&] { return state->sourceId() == second; }));
    QCOMPARE(state->category(), LiveCategoryModel::kAll);
    QVERIFY(harness.waitFor([&] { return state->channels()->count() == 5; }));
    QCOMPARE(choice->property("currentLabel").toString(), QStringLiteral("Lista del gimnasio"));
    // The new list's rows take the keys at once: the focus moves over rows that show, and
    // OK plays the channel under it.
    harness.settle(100);
    for (const QString& language : {QStringLiteral("es"), QStringLiteral("en")}) {
        Texts::instance().setLanguage(language);
        shoot(harness, QStringLiteral("livetv_after_list_switch_1280_") + language);
    }
    Texts::instance().setLanguage(QStringLiteral("es"));
    harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Down);
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"channel_1"; }));
    QQuickItem* row = harness.focused();
    QVERIFY(row->isVisible() && row->opacity() > 0);
    const QPointF at = row->mapToItem(harness.find(QStringLiteral("channelList")), QPointF(0, 0));
    QVERIFY2(at.y() >= 0 && at.y() < 720, qPrintable(QString::number(at.y())));
    QCOMPARE(row->property("name").toString(), state->channels()->at(1).item.name);
    QCOMPARE(state->focusedIndex(), 1);
    harness.press(Qt::Key_Return);
    QVERIFY(harness.waitFor([&] { return world.played.size() == 1; }));
    QCOMPARE(world.played.first().item.sourceId, second);
    QCOMPARE(world.played.first().item.extId, state->channels()->at(1).item.extId);
}

void TestLiveTvPage::bestNowView() {
    LiveTvScenario world;
    seed(world, true);
    PageHarness harness;
    LiveTvState* state = open(harness, world);
    QVERIFY(state);
    QCOMPARE(state->channels()->count(), 200);
    // From the rows to the category list, up to its top, down to the best-now entry.
    harness.press(Qt::Key_Left);
    QVERIFY(harness.waitFor([&] { return harness.focusedName().startsWith(u"category_"); }));
    for (int i = 0; i < 8 && harness.focusedName() != u"category___todos__"; ++i)
        harness.press(Qt::Key_Up);
    QCOMPARE(harness.focusedName(), QStringLiteral("category___todos__"));
    harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Down);
    QCOMPARE(harness.focusedName(), QStringLiteral("category___mejor__"));
    harness.press(Qt::Key_Return);
    QVERIFY(harness.waitFor([&] { return state->category() == LiveCategoryModel::kBest; }));
    QVERIFY(harness.waitFor([&] { return state->channels()->count() == 10; }));
    // Into the rows, down, and back: the category shown takes the focus, not the entry
    // at the row's height.
    harness.press(Qt::Key_Right);
    QVERIFY(harness.waitFor([&] { return harness.focusedName().startsWith(u"channel_"); }));
    for (int i = 0; i < 6; ++i)
        harness.press(Qt::Key_Down);
    harness.press(Qt::Key_Left);
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"category___mejor__"; }));
    QVERIFY(harness.find(QStringLiteral("bestExplanation"))->isVisible());
    harness.settle(300);
    shoot(harness, QStringLiteral("livetv_best_1280"));
    harness.resize(1100, 720);
    shoot(harness, QStringLiteral("livetv_best_1100"));
}

void TestLiveTvPage::emptyCategory() {
    LiveTvScenario world;
    seed(world, false);
    PageHarness harness;
    LiveTvState* state = open(harness, world);
    QVERIFY(state);
    QCOMPARE(state->channels()->count(), 200);
    state->selectCategory(LiveCategoryModel::kFavorites);
    QVERIFY(harness.waitFor(
        [&] { return harness.find(QStringLiteral("channelsEmpty"))->isVisible(); }));
    shoot(harness, QStringLiteral("livetv_empty_favourites"));
    harness.resize(1100, 720);
    shoot(harness, QStringLiteral("livetv_empty_favourites_1100"));
}

void TestLiveTvPage::noLists() {
    LiveTvScenario world;
    PageHarness harness;
    QVERIFY(open(harness, world, false));
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"messageAction"; }));
    shoot(harness, QStringLiteral("livetv_no_lists"));
    // "Ir a Mis listas" hands the list manager the account map, for its import card.
    const QVariantMap account{{QStringLiteral("dns"), QStringLiteral("http://srv.example:8080")}};
    harness.find(QStringLiteral("catalogLiveScreen"))->setProperty("config", account);
    harness.press(Qt::Key_Return);
    QVERIFY(harness.waitFor([&] { return Navigator::instance().depth() == 2; }));
    QCOMPARE(Navigator::instance().currentPage()->property("accountData").toMap(), account);
    Navigator::instance().pop();
    QVERIFY(harness.waitFor([&] { return Navigator::instance().depth() == 1; }));
    // A list added while the page is open shows without a restart.
    const qint64 list =
        await(world.service->addM3u(std::nullopt, QStringLiteral("Nueva"), std::nullopt,
                                    QStringLiteral("http://lists.example/new.m3u"), std::nullopt));
    world.imports.onStart = [&](const ImportJob&) {
        world.seed.import(list, LiveTvScenario::channels(QStringLiteral("z"), 3, {}, true));
    };
    world.imports.answer = [](const ImportJob&) {
        return std::optional(ImportOutcome::success({}));
    };
    await(world.service->refresh(list));
    auto* state = harness.state<LiveTvState>();
    QVERIFY(harness.waitFor([&] { return state->channels()->count() == 3; }));
}

LUMIVO_TEST_MAIN(TestLiveTvPage)
#include "tst_livetv_page.moc"
