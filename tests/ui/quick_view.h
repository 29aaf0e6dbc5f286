#pragma once

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

namespace lumivo::test {

// A window showing one QML scene that imports the application's module, for the UI
// tests of this folder.
class QuickView {
public:
    // `qml` is the scene's source; `url` names it in messages and resolves its relative
    // imports.
    explicit QuickView(const QByteArray& qml, QSize size = {1280, 720},
                       const QUrl& url = QUrl(QStringLiteral("file:///ui-test/Scene.qml")))
        : m_view(std::make_unique<QQuickView>()) {
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        auto* component = new QQmlComponent(m_view->engine(), m_view.get());
        component->setData(qml, url);
        if (component->isError())
            qWarning().noquote() << component->errorString();
        QObject* root = component->create();
        if (!root)
            qWarning().noquote() << component->errorString();
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setContent(url, component, root);
        m_view->resize(size);
    }

    // The scene in a QML file.
    [[nodiscard]] static std::unique_ptr<QuickView> fromFile(const QString& path,
                                                             QSize size = {1280, 720}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qWarning() << "cannot read" << path;
        return std::make_unique<QuickView>(file.readAll(), size, QUrl::fromLocalFile(path));
    }

    [[nodiscard]] bool show() {
        m_view->show();
        m_view->requestActivate();
        return QTest::qWaitForWindowExposed(m_view.get()) &&
               QTest::qWaitForWindowActive(m_view.get());
    }

    [[nodiscard]] QQuickView& window() { return *m_view; }
    [[nodiscard]] QQuickItem* root() { return m_view->rootObject(); }
    // The item named `name` in the visual tree (delegates included).
    [[nodiscard]] QQuickItem* find(const QString& name) { return findIn(root(), name); }
    [[nodiscard]] static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        if (!item || item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = findIn(child, name))
                return found;
        return nullptr;
    }
    [[nodiscard]] QQuickItem* focused() { return m_view->activeFocusItem(); }
    [[nodiscard]] QString focusedName() { return focused() ? focused()->objectName() : QString(); }

    // Sends a key event to the window as the platform would, autorepeat included;
    // returns whether an item took it.
    bool key(QEvent::Type type, int key, bool autoRepeat = false) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(m_view.get(), &event);
        return event.isAccepted();
    }
    bool press(int k, bool autoRepeat = false) { return key(QEvent::KeyPress, k, autoRepeat); }
    bool release(int k, bool autoRepeat = false) { return key(QEvent::KeyRelease, k, autoRepeat); }

private:
    std::unique_ptr<QQuickView> m_view;
};

} // namespace lumivo::test
