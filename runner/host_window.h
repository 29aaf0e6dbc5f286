#pragma once

#include <QQuickView>

// The runner's one top-level window. It stays fully transparent until the scene has
// been drawn once, so the user never sees an unpainted window.
class HostWindow : public QQuickView {
    Q_OBJECT
public:
    HostWindow();

Q_SIGNALS:
    void firstFrameShown();

private:
    void onFrameSwapped();
    void trace(const char* event) const;

    bool m_firstFrameSeen = false;
};
