#pragma once

#include "ui/focus/key_activation.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lumivo {

class TimerSource;

// The C++ side of the two focus wrappers (LumivoFocusable, LumivoFocusWrapper): takes
// the activation keys as KeyActivation says, scrolls itself to the middle of every
// enclosing Flickable when it gains the focus, and takes the focus when first shown if
// asked. Arrow keys are never taken.
class FocusableItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Activation activation READ activation WRITE setActivation NOTIFY activationChanged)
    Q_PROPERTY(bool longPressEnabled READ longPressEnabled WRITE setLongPressEnabled NOTIFY
                   longPressEnabledChanged)
    Q_PROPERTY(bool autofocus READ autofocus WRITE setAutofocus NOTIFY autofocusChanged)
    Q_PROPERTY(bool keyPressed READ isKeyPressed NOTIFY keyPressedChanged)

public:
    enum Activation {
        OnRelease, // the new-style pages
        OnPress,   // the classic screens
    };
    Q_ENUM(Activation)

    explicit FocusableItem(QQuickItem* parent = nullptr);
    ~FocusableItem() override;

    // The timers of elements made from now on (the long press); null: the system's.
    static void setTimerSource(TimerSource* timers);

    [[nodiscard]] Activation activation() const { return m_activation; }
    void setActivation(Activation activation);
    [[nodiscard]] bool longPressEnabled() const { return m_keys->longPressEnabled(); }
    void setLongPressEnabled(bool enabled);
    [[nodiscard]] bool autofocus() const { return m_autofocus; }
    void setAutofocus(bool autofocus);
    // An activation key is down on this element (its release will activate it).
    [[nodiscard]] bool isKeyPressed() const { return m_keys->isPressed(); }

Q_SIGNALS:
    void tapped();
    void longPressed();
    void activationChanged();
    void longPressEnabledChanged();
    void autofocusChanged();
    void keyPressedChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    [[nodiscard]] std::unique_ptr<KeyActivation> makeKeys(bool longPress);
    void takeAutofocus();
    void notePressed(bool wasPressed);

    Activation m_activation = OnRelease;
    TimerSource& m_timers;
    std::unique_ptr<KeyActivation> m_keys;
    bool m_autofocus = false;
    bool m_autofocusPending = false;
};

} // namespace lumivo
