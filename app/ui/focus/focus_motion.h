#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lumivo {

// One knob over the durations of the focus animations (rings, shadows, scale, scrolling
// to the middle): QML multiplies its durations by `factor`. 1 in the application; tests
// set 0 so every change is complete in the same frame.
class FocusMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal factor READ factor WRITE setFactor NOTIFY factorChanged)

public:
    static FocusMotion& instance();
    static FocusMotion* create(QQmlEngine* qml, QJSEngine* js);

    [[nodiscard]] qreal factor() const { return m_factor; }
    void setFactor(qreal factor);
    [[nodiscard]] int scaled(int ms) const { return qRound(ms * m_factor); }

Q_SIGNALS:
    void factorChanged();

private:
    FocusMotion() = default;
    qreal m_factor = 1.0;
};

} // namespace lumivo
