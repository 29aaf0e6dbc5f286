#pragma once

#include "manual_clock.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace lumivo::test {

// A script of what happens to a focused element, one step per entry:
//   "+Key" key-down, "-Key" key-up, "*Key" a repeated key-down, "~Key" a repeated key-up
//   (X11 sends both while a key is held), "650ms" time passes on the manual timers,
//   "blur" the element loses the focus.
// Keys are named as in Qt::Key without the prefix: Select, Return, Enter (the keypad's),
// Space, Menu, the arrows, A, Escape.
//
// `key` gets each key step and answers whether something took it; the result has one
// character per key step: "H" taken, "." left to travel on.
struct KeyStep {
    bool press = false;
    int key = 0;
    bool autoRepeat = false;
};

inline int keyNamed(const QString& name) {
    static const QHash<QString, int> keys{
        {"Select", Qt::Key_Select}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter},
        {"Space", Qt::Key_Space},   {"Menu", Qt::Key_Menu},     {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},   {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
        {"A", Qt::Key_A},           {"Escape", Qt::Key_Escape},
    };
    const int key = keys.value(name, -1);
    if (key < 0)
        qFatal("unknown key %s", qPrintable(name));
    return key;
}

inline QString playKeyScript(const QStringList& script, ManualTimerSource& timers,
                             const std::function<bool(const KeyStep&)>& key,
                             const std::function<void()>& blur = {}) {
    QString answered;
    for (const QString& step : script) {
        if (step.endsWith(u"ms")) {
            timers.advance(step.chopped(2).toInt());
            continue;
        }
        if (step == u"blur") {
            blur();
            continue;
        }
        const QChar kind = step.front();
        if (kind != u'+' && kind != u'-' && kind != u'*' && kind != u'~')
            qFatal("bad step %s", qPrintable(step));
        const KeyStep event{kind == u'+' || kind == u'*', keyNamed(step.mid(1)),
                            kind == u'*' || kind == u'~'};
        answered += key(event) ? u'H' : u'.';
    }
    return answered;
}

} // namespace lumivo::test
