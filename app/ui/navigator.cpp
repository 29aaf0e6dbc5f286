/*
 * Keeps a stack of QML pages inside one host item, which must be set before a page can be built. A
 * push, replace or clearTo builds the new page first and changes the stack only when that worked,
 * so a failed build leaves the current page in place. showTop() then hides and disables the
 * covered pages and focuses the last one. A departing entry goes through leave(), which closes its
 * state, answers its waiter and schedules the item's deletion. A coroutine can await a page's
 * result through the PageWaiter stored in that page's entry.
 */
#include "ui/navigator.h"

#include "core/app_logger.h"
#include "ui/page_state.h"
#include "ui/snackbar.h"

#include <QFile>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>

#include <QCoroSignal>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Ui");

// build() pastes the name into QML source, so it has to look like a type: "Home" passes, "home"
// and "pages/Home" do not.
bool isTypeName(const QString& page) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Z][A-Za-z0-9]*$"));
    return pattern.match(page).hasMatch();
}

// The module's QML file of each type it declares, as its qmldir names them: the type
// name on the left, the file relative to the folder the module prefers on the right.
const QHash<QString, QUrl>& moduleFiles() {
    // Read once, on the first call. If the qmldir cannot be opened, the map stays empty for the
    // life of the process and prepare() does nothing.
    static const QHash<QString, QUrl> files = [] {
        QHash<QString, QUrl> out;
        QFile qmldir(QStringLiteral(":/Lumivo/qmldir"));
        if (!qmldir.open(QIODevice::ReadOnly))
            return out;
        QString base = QStringLiteral("qrc:/Lumivo/");
        // Accepts lines such as "Home 1.0 pages/Home.qml". Lines that begin with a lowercase
        // keyword do not match and are skipped.
        static const QRegularExpression type(
            QStringLiteral("^([A-Z][A-Za-z0-9]*) [0-9.]+ ([A-Za-z0-9_/]+\\.qml)$"));
        while (!qmldir.atEnd()) {
            const QString line = QString::fromUtf8(qmldir.readLine()).trimmed();
            // "prefer " is seven characters long, so "prefer :/a/" leaves ":/a/" and the base
            // becomes "qrc:/a/". It applies only to the type lines that follow it.
            if (line.startsWith(QLatin1String("prefer :/")))
                base = QStringLiteral("qrc") + line.mid(7);
            else if (const QRegularExpressionMatch m = type.match(line); m.hasMatch())
                out.insert(m.captured(1), QUrl(base + m.captured(2)));
        }
        return out;
    }();
    return files;
}

} // namespace

Navigator::Navigator(QObject* parent)
    : QObject(parent) {}

Navigator::~Navigator() = default;

Navigator& Navigator::instance() {
    static Navigator* navigator = new Navigator(); // lives as long as the process
    return *navigator;
}

Navigator* Navigator::create(QQmlEngine*, QJSEngine*) {
    Navigator* navigator = &instance();
    QJSEngine::setObjectOwnership(navigator, QJSEngine::CppOwnership);
    return navigator;
}

void Navigator::setHost(QQuickItem* host) {
    // A new frame (a page test, or the application starting over) starts a new stack.
    while (!m_entries.isEmpty())
        leave(m_entries.takeLast(), {});
    // The components were made with the old host's engine, and the new host may belong to another
    // one.
    qDeleteAll(m_components);
    m_components.clear();
    qDeleteAll(m_prepared);
    m_prepared.clear();
    m_host = host;
    Q_EMIT depthChanged();
}

QQuickItem* Navigator::currentPage() const {
    return m_entries.isEmpty() ? nullptr : m_entries.last().item.data();
}

PageState* Navigator::stateOf(QQuickItem* page) {
    if (!page)
        return nullptr;
    // A page without the property gives an invalid variant, which ends up as null here, as does an
    // object of another class.
    return qobject_cast<PageState*>(page->property("pageState").value<QObject*>());
}

void Navigator::prepare(const QString& page) {
    if (!m_host || m_components.contains(page) || m_prepared.contains(page))
        return;
    QQmlEngine* engine = qmlEngine(m_host);
    const QUrl file = moduleFiles().value(page);
    if (!engine || file.isEmpty())
        return;
    auto* component = new QQmlComponent(engine, this);
    // Loads the type's own file, not the small document build() writes around it. The address has
    // to be the one the module resolves the type to, or the later build would not find it in the
    // engine's cache.
    component->loadUrl(file, QQmlComponent::Asynchronous);
    m_prepared.insert(page, component);
}

bool Navigator::isReady(const QString& page) const {
    const QQmlComponent* component = m_components.value(page, m_prepared.value(page));
    return component && component->isReady();
}

QQuickItem* Navigator::build(const QString& page, const QVariantMap& properties) {
    // Pages are type names of our module; tests may also give a file of their own.
    const bool isUrl =
        page.startsWith(QStringLiteral("file:")) || page.startsWith(QStringLiteral("qrc:"));
    if (!m_host || !(isUrl || isTypeName(page))) {
        AppLogger::error(QStringLiteral("Página no disponible: ") + page, LogError(), kChannel);
        return nullptr;
    }
    QQmlEngine* engine = qmlEngine(m_host);
    if (!engine) {
        AppLogger::error(QStringLiteral("Página sin motor QML: ") + page, LogError(), kChannel);
        return nullptr;
    }
    // Indexing creates a null slot for a page not built before, and the reference lets the code
    // below fill it. The component stays there for later builds of the same page, until setHost()
    // clears the table.
    QQmlComponent*& component = m_components[page];
    if (!component) {
        component = new QQmlComponent(engine, this);
        // For the type name "Home" the component's source is two lines: "import Lumivo" and "Home
        // {}".
        if (isUrl)
            component->loadUrl(QUrl(page));
        else
            component->setData(
                QByteArray("import Lumivo\n") + page.toUtf8() + " {}\n",
                QUrl(QStringLiteral("qrc:/Lumivo/navigator/") + page + QStringLiteral(".qml")));
        // The page's type is in the engine's cache now, through this component.
        delete m_prepared.take(page);
    }
    // Qt 6.4 crashes creating from a component that failed to load (an unknown page).
    if (!component->isReady()) {
        AppLogger::error(QStringLiteral("No se pudo crear la página ") + page,
                         LogError(component->errorString()), kChannel);
        return nullptr;
    }
    // The properties are set before creation completes, so required properties are satisfied and
    // Component.onCompleted sees their values.
    QObject* object = component->createWithInitialProperties(properties, qmlContext(m_host));
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        // The root may be an object that is not an Item; nothing else owns it yet.
        delete object;
        AppLogger::error(QStringLiteral("No se pudo crear la página ") + page,
                         LogError(component->errorString()), kChannel);
        return nullptr;
    }
    // With C++ ownership the JavaScript garbage collector leaves the page alone. The parent item
    // makes it visible in the host, and the QObject parent deletes it with the host if it has not
    // left by then.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParentItem(m_host);
    item->setParent(m_host);
    item->setSize(m_host->size());
    // The page is the connection's context, so the connection ends with the page.
    connect(m_host, &QQuickItem::widthChanged, item,
            [item, host = m_host] { item->setWidth(host->width()); });
    connect(m_host, &QQuickItem::heightChanged, item,
            [item, host = m_host] { item->setHeight(host->height()); });
    return item;
}

void Navigator::showTop() {
    // Goes from the bottom up, so the focus of a page being covered is recorded before the top
    // page takes it.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        QQuickItem* item = m_entries[i].item;
        if (!item)
            continue;
        const bool top = i == m_entries.size() - 1;
        // Has to run before the page is hidden, since hiding takes the active focus away. A page
        // that was already hidden keeps the focus item it recorded earlier.
        if (!top && item->isVisible()) {
            // Remember where the focus was, so coming back restores it.
            if (QQuickWindow* window = item->window()) {
                QQuickItem* focused = window->activeFocusItem();
                if (focused && item->isAncestorOf(focused))
                    m_entries[i].lastFocus = focused;
            }
        }
        item->setVisible(top);
        item->setEnabled(top);
        if (top) {
            item->setFocus(true);
            item->forceActiveFocus();
            // The remembered item may have been deleted or hidden meanwhile; then the focus stays
            // with the page itself.
            if (QQuickItem* last = m_entries[i].lastFocus; last && last->isVisible())
                last->forceActiveFocus();
        }
    }
    Q_EMIT depthChanged();
}

QQuickItem* Navigator::push(const QString& page, const QVariantMap& properties) {
    QQuickItem* item = build(page, properties);
    if (!item)
        return nullptr;
    m_entries.append(Entry{item, {}, {}});
    showTop();
    return item;
}

QQuickItem* Navigator::replace(const QString& page, const QVariantMap& properties) {
    QQuickItem* item = build(page, properties);
    if (!item)
        return nullptr;
    // No showTop() between the two steps, so the page underneath is neither shown nor focused for
    // a moment.
    if (!m_entries.isEmpty())
        leave(m_entries.takeLast(), {});
    m_entries.append(Entry{item, {}, {}});
    showTop();
    return item;
}

QQuickItem* Navigator::clearTo(const QString& page, const QVariantMap& properties) {
    QQuickItem* item = build(page, properties);
    if (!item)
        return nullptr;
    while (!m_entries.isEmpty())
        leave(m_entries.takeLast(), {});
    m_entries.append(Entry{item, {}, {}});
    showTop();
    return item;
}

void Navigator::pop(const QVariant& result) {
    if (m_entries.isEmpty())
        return;
    leave(m_entries.takeLast(), result);
    showTop();
}

void Navigator::remove(QQuickItem* page, const QVariant& result) {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].item == page) {
            leave(m_entries.takeAt(i), result);
            showTop();
            return;
        }
    }
}

void Navigator::back() {
    QQuickItem* top = currentPage();
    if (top && top->metaObject()->indexOfMethod("handleBack()") >= 0) {
        // An untyped QML function answers with a QVariant. A handleBack() that returns nothing
        // reads as false, and the back request goes on as usual.
        QVariant handled;
        QMetaObject::invokeMethod(top, "handleBack", Q_RETURN_ARG(QVariant, handled));
        if (handled.toBool())
            return;
    }
    if (m_entries.size() > 1)
        pop();
    else
        Q_EMIT leaveRequested();
}

// Callers take the entry off the stack first, so code that runs from close() or finish() finds the
// stack without it. The state closes before the waiter is answered. The item is deleted later
// because the call may come from one of its own handlers.
void Navigator::leave(Entry entry, const QVariant& result) {
    if (PageState* state = stateOf(entry.item))
        state->close();
    if (auto* waiter = qobject_cast<PageWaiter*>(entry.waiter.data()))
        waiter->finish(result);
    if (entry.item) {
        entry.item->setVisible(false);
        entry.item->setEnabled(false);
        entry.item->deleteLater();
    }
}

bool Navigator::isBackKey(int key, QQuickItem* focusItem) {
    if (key == Qt::Key_Escape || key == Qt::Key_Back)
        return true;
    if (key != Qt::Key_Backspace)
        return false;
    // Looks through the parents too, as the focus may be on an item inside the field. Matching by
    // class name also covers the Controls' TextField and TextArea, which derive from these
    // classes.
    for (QQuickItem* item = focusItem; item; item = item->parentItem()) {
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            return false;
    }
    return true;
}

// The parameters are taken by value because a coroutine's references could dangle once it
// suspends.
QCoro::Task<QVariant> Navigator::pushAndWait(QString page, QVariantMap properties) {
    QQuickItem* item = push(page, properties);
    if (!item)
        co_return QVariant();
    auto* waiter = new PageWaiter(this);
    m_entries.last().waiter = waiter;
    // A page that goes without leaving (its window closes under it) still answers, with
    // nothing, so the task waiting on it ends instead of waiting for ever.
    connect(item, &QObject::destroyed, waiter, [waiter] { waiter->finish({}); });
    // The answer reaches this task through the waiter's event queue: the waiter lives until
    // it has, or a teardown that deletes what was left to delete would drop the answer.
    QCoro::Task<QVariant> answer = qCoro(waiter, &PageWaiter::left);
    const QVariant result = co_await std::move(answer);
    waiter->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<QVariant>> Navigator::openAndWait(QString page, QVariantMap properties) {
    // A QCoro task runs at once up to its first suspension, so the push has already been tried
    // when the call returns: a depth of 2 becomes 3, or stays 2 if the page could not be built.
    const int before = depth();
    QCoro::Task<QVariant> showing = pushAndWait(std::move(page), std::move(properties));
    if (depth() == before) {
        // A build without that page (logged by push): say so instead of nothing.
        Snackbar::instance().show(kPageNotAvailable);
        co_return std::nullopt;
    }
    QVariant result = co_await std::move(showing);
    co_return result;
}

// After leave() has given the result, the item's destruction calls this again with an empty one;
// the flag keeps that from becoming a second answer.
void PageWaiter::finish(const QVariant& result) {
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT left(result);
}

} // namespace lumivo
