#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lumivo {

// Whether the application is in the foreground. A desktop window that is minimised or
// covered keeps running (live TV goes on playing), so on this platform nothing ever
// pauses the application by itself; the player page still listens, and tests drive it.
class AppLifecycle : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppLifecycle)
    QML_SINGLETON
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)

public:
    static AppLifecycle& instance();
    static AppLifecycle* create(QQmlEngine*, QJSEngine*);

    [[nodiscard]] bool paused() const { return m_paused; }
    // Emits paused()/resumed() only on a change.
    void setPaused(bool paused);

Q_SIGNALS:
    void pausedChanged();
    void appPaused();
    void appResumed();

private:
    // Not default-constructible from outside: Qt 6.4 builds a QML singleton with its
    // public default constructor when it has one (ignoring create()), a second instance.
    AppLifecycle() = default;

    bool m_paused = false;
};

} // namespace lumivo
