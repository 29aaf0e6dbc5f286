#pragma once

#include "core/clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace lumivo {

// The one snack message of the application: a short text at the bottom of the window.
// One at a time; a new message replaces the one showing and runs for its own time.
class Snackbar : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Snackbar)
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    // Counts every message shown, so a view can restart its entry animation.
    Q_PROPERTY(quint64 serial READ serial NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kShowTime{4000};
    // For a message that only confirms what the user just did (a favourite toggled), so
    // doing it again and again is not covered by a pile of old confirmations.
    static constexpr std::chrono::milliseconds kBriefTime{1000};

    // No default timers: Qt 6.4 builds a QML singleton with its public default constructor
    // when it has one (ignoring create()), a second snack bar that C++ never shows.
    explicit Snackbar(TimerSource& timers, QObject* parent = nullptr);
    ~Snackbar() override;

    static Snackbar& instance();
    static Snackbar* create(QQmlEngine*, QJSEngine*);

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] bool visible() const { return m_visible; }
    [[nodiscard]] quint64 serial() const { return m_serial; }

    Q_INVOKABLE void show(const QString& text) { show(text, kShowTime); }
    void show(const QString& text, std::chrono::milliseconds duration);
    Q_INVOKABLE void dismiss();

#ifdef LUMIVO_TEST_HOOKS
    // Timers of the process-wide instance, for tests that drive time by hand.
    static void useTimersForTests(TimerSource& timers);
#endif

Q_SIGNALS:
    void changed();

private:
    void makeTimer(TimerSource& timers);

    std::unique_ptr<Timer> m_timer;
    QString m_text;
    bool m_visible = false;
    quint64 m_serial = 0;
};

} // namespace lumivo
