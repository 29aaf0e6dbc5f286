/*
 * Runs QML pages in a real window, feeds them key events and helps tests look up items, wait on
 * conditions and save pictures. The constructor loads the settings, prepares the view's engine
 * with them and shows a bare frame; pages then come in through the process-wide Navigator. Key
 * events go straight to the window and pending events are processed after them, so focus and page
 * state can be checked once a call returns. The destructor keeps a fixed order: pages, cached
 * resources, one last frame, then the window.
 */
#include "page_harness.h"

#include "main.h"

#include "ui/app_settings.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/page_state.h"
#include "ui/qml_setup.h"

#include <QCoroTask>
#include <QDir>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QTest>

#include <atomic>

namespace lumivo::test {

namespace {
const QByteArray kFrame = "import QtQuick\nimport Lumivo\nAppFrame { firstPage: \"\" }\n";

// Delivers the event synchronously, past the platform's input queue, so its handlers have run on
// return. The window passes it on to its active focus item.
void send(QQuickWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
          bool autoRepeat, const QString& text = {}) {
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    QCoreApplication::sendEvent(window, &event);
}

// Key events carry text beside the key code. Space, Return and the keypad's Enter get theirs here;
// other keys go out without text.
QString textOf(int key) {
    if (key == Qt::Key_Space)
        return QStringLiteral(" ");
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return QStringLiteral("\r");
    return {};
}
} // namespace

PageHarness::PageHarness(int width, int height)
    : m_view(std::make_unique<QQuickView>()) {
    // Spins the event loop until the settings are there: the engine is prepared with them before
    // the frame is created from it.
    AppSettings* settings = QCoro::waitFor(AppSettings::load());
    prepareQmlEngine(*m_view->engine(), *settings);
    // The root item follows the window's size, so resize() lays the page out anew.
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(width, height);
    m_view->setColor(QColor(0x0B, 0x10, 0x1A));
    // The view keeps the component it is given (its status and errors read it): it lives
    // as long as the view.
    auto* component = new QQmlComponent(m_view->engine(), m_view.get());
    // The source is kFrame, from memory; the URL only names it in error messages and serves as the
    // base for relative addresses.
    component->setData(kFrame, QUrl(QStringLiteral("qrc:/Lumivo/test/PageHarness.qml")));
    QObject* root = component->create();
    if (!root)
        qWarning().noquote() << component->errorString();
    m_view->setContent(component->url(), component, root);
    m_view->show();
    m_view->requestActivate();
    if (!QTest::qWaitForWindowExposed(m_view.get()))
        qWarning("the page harness window was not exposed");
}

PageHarness::~PageHarness() {
    // The pages and the frame go while their window still exists, as in the program: a
    // picture's texture is released by the window's scene graph, and one destroyed with
    // the window first stays behind.
    // Back from the only page closes the window, as it leaves the program: it shows again
    // while the pages go, or its scene graph never lets their pictures go with them.
    if (!m_view->isVisible()) {
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            qWarning("the page harness window was not exposed again");
    }
    appEnd(*m_view);
    // Comes after appEnd(): pictures still held by a page would not be dropped.
    m_view->releaseResources();
    QCoreApplication::processEvents();
    // Releasing drops the pictures no page holds any more; the scene graph deletes their
    // textures at the end of its next frame, which has to come before the window goes.
    std::atomic<bool> drawn = false;
    // A direct connection runs the lambda on the thread that emits the signal, which is the render
    // thread under the threaded render loop; hence the atomic flag.
    const auto swapped = QObject::connect(
        m_view.get(), &QQuickWindow::frameSwapped, m_view.get(), [&drawn] { drawn = true; },
        Qt::DirectConnection);
    // Asks for a frame even if nothing in the scene changed; without it the wait below could run
    // its full 2 seconds.
    m_view->update();
    if (!QTest::qWaitFor([&drawn] { return drawn.load(); }, 2000))
        qWarning("the page harness window drew no last frame");
    QObject::disconnect(swapped);
    m_view.reset();
    // A null receiver stands for all objects: what was handed to deleteLater() goes now and does
    // not linger into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickItem* PageHarness::frame() const {
    return m_view->rootObject();
}

// The default 50 ms of settle() let the new page take its place before the test sends a key.
QQuickItem* PageHarness::push(const QString& page, const QVariantMap& properties) {
    QQuickItem* item = Navigator::instance().push(page, properties);
    settle();
    return item;
}

QObject* PageHarness::currentState() const {
    return Navigator::stateOf(Navigator::instance().currentPage());
}

void PageHarness::press(int key, Qt::KeyboardModifiers modifiers) {
    keyDown(key, modifiers);
    keyUp(key, modifiers);
}

// Sends the press alone, so the key counts as held until keyUp(). A long press is keyDown(), some
// keyRepeat() calls, then keyUp(); only the outer two events are not flagged as auto-repeat.
void PageHarness::keyDown(int key, Qt::KeyboardModifiers modifiers) {
    send(m_view.get(), QEvent::KeyPress, key, modifiers, false, textOf(key));
    QCoreApplication::processEvents();
}

void PageHarness::keyUp(int key, Qt::KeyboardModifiers modifiers) {
    send(m_view.get(), QEvent::KeyRelease, key, modifiers, false, textOf(key));
    QCoreApplication::processEvents();
}

void PageHarness::keyRepeat(int key) {
    // A held key repeats as release-and-press pairs flagged as auto-repeat.
    send(m_view.get(), QEvent::KeyRelease, key, Qt::NoModifier, true, textOf(key));
    send(m_view.get(), QEvent::KeyPress, key, Qt::NoModifier, true, textOf(key));
    QCoreApplication::processEvents();
}

// Each character goes out as a press and release with key code 0, so text inputs take it while
// handlers that compare key codes match nothing. Pending events are processed once, after the last
// character.
void PageHarness::typeText(const QString& text) {
    for (QChar c : text) {
        send(m_view.get(), QEvent::KeyPress, 0, Qt::NoModifier, false, QString(c));
        send(m_view.get(), QEvent::KeyRelease, 0, Qt::NoModifier, false, QString(c));
    }
    QCoreApplication::processEvents();
}

QQuickItem* PageHarness::focused() const {
    return m_view->activeFocusItem();
}

QString PageHarness::focusedName() const {
    // The walk ends above the content item, which has no parent. No focus, or no name on the way
    // up, gives an empty string.
    for (QQuickItem* item = focused(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return {};
}

namespace {

// Items made by views and repeaters have no object parent: they are found in the item
// tree only.
QQuickItem* findInItemTree(QQuickItem* item, const QString& objectName) {
    // Depth first, the item itself before its children: among several of one name, the first one
    // met wins.
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findInItemTree(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

QQuickItem* PageHarness::waitForItem(const QString& objectName, int timeoutMs) {
    QQuickItem* item = nullptr;
    // The condition keeps what it finds, so no second search is needed; after a timeout the
    // pointer is still null from the last try.
    waitFor([&] { return (item = find(objectName)) != nullptr; }, timeoutMs);
    return item;
}

QQuickItem* PageHarness::find(const QString& objectName) const {
    // Starts above the root object, so items placed beside the frame are found too.
    QQuickItem* root = m_view->contentItem();
    if (!root)
        return nullptr;
    // The object tree is tried first and the item tree only when that finds nothing. The two can
    // meet items of the same name in a different order; findIn() picks one below a known root.
    if (auto* child = root->findChild<QQuickItem*>(objectName))
        return child;
    return findInItemTree(root, objectName);
}

bool PageHarness::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    // A condition that already holds returns true at once; false means the time ran out.
    return QTest::qWaitFor(condition, timeoutMs);
}

void PageHarness::settle(int ms) {
    QTest::qWait(ms);
}

void PageHarness::resize(int width, int height) {
    m_view->resize(width, height);
    settle();
}

QString PageHarness::screenshot(const QString& name) {
    settle(300);
    const QString dir = QStringLiteral(LUMIVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    m_view->grabWindow().save(path);
    return path;
}

void PageHarness::shots(const QString& name) {
    // For the name "home" this saves home-es-1280, home-es-1100, home-en-1280 and home-en-1100,
    // each 720 px high.
    for (const char* language : {"es", "en"}) {
        Texts::instance().setLanguage(QString::fromLatin1(language));
        for (const int width : {1280, 1100}) {
            resize(width, 720);
            screenshot(QStringLiteral("%1-%2-%3").arg(name, QLatin1String(language)).arg(width));
        }
    }
    // The language belongs to the whole process, so later tests would inherit English. Spanish and
    // 1280 × 720 are set whatever was in force before.
    Texts::instance().setLanguage(QStringLiteral("es"));
    resize(1280, 720);
}

// Call it from a test's _data function. The rows are es_1280, es_1100, en_1280 and en_1100.
void PageHarness::addPictureRows() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    for (const char* language : {"es", "en"}) {
        for (const QSize size : {QSize(1280, 720), QSize(1100, 620)})
            QTest::addRow("%s_%d", language, size.width()) << QString::fromLatin1(language) << size;
    }
}

// Eight rows: with `off` "movie" and `on` "series" they run from movie_es_1280 to series_en_1100.
// The values must be streamed in the order of the columns, the bool first.
void PageHarness::addPictureRows(const char* column, const char* off, const char* on) {
    QTest::addColumn<bool>(column);
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    for (const bool kind : {false, true}) {
        for (const char* language : {"es", "en"}) {
            for (const QSize size : {QSize(1280, 720), QSize(1100, 620)})
                QTest::addRow("%s_%s_%d", kind ? on : off, language, size.width())
                    << kind << QString::fromLatin1(language) << size;
        }
    }
}

// A null root is allowed and gives null, so a delegate that is not there can be passed straight
// in.
QQuickItem* PageHarness::findIn(QQuickItem* root, const QString& objectName) {
    return root ? findInItemTree(root, objectName) : nullptr;
}

QStringList PageHarness::shownTexts(const QString& view, const QString& textName) const {
    QStringList texts;
    QQuickItem* list = find(view);
    // A row without a delegate gives null, findIn() passes that on and the loop stops. Of 20 rows
    // with delegates for the first 6, six texts come back. The view has to stand at its top:
    // without a delegate for row 0 the list is empty.
    for (int row = 0; list && row < list->property("count").toInt(); ++row) {
        QQuickItem* delegate = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate),
                                  Q_ARG(int, row));
        QQuickItem* text = findIn(delegate, textName);
        if (!text)
            break;
        texts.append(text->property("text").toString());
    }
    return texts;
}

} // namespace lumivo::test
