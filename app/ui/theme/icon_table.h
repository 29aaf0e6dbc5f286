#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lumivo {

// The drawings of our icon set, as SVG path data on a 24 × 24 grid, for LIcon. Each
// icon has up to three layers drawn in the icon's one colour: `stroke` (2 px lines with
// round ends and joins), `solid` (filled and outlined with the same 2 px line, so a
// filled shape has the same rounded edge as a drawn one) and `fill` (filled only).
// Filled layers use the even-odd rule, so an inner outline is a hole.
class IconTable : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(IconTable)
    QML_SINGLETON

public:
    static IconTable& instance();
    static IconTable* create(QQmlEngine*, QJSEngine*);

    // {stroke, solid, fill} of `name`; empty texts for a name the set does not have.
    [[nodiscard]] Q_INVOKABLE QVariantMap layers(const QString& name) const;
    [[nodiscard]] Q_INVOKABLE bool has(const QString& name) const;
    [[nodiscard]] static QStringList names();

private:
    // Private: Qt 6.4 builds a QML singleton with a public default constructor (ignoring
    // create()).
    IconTable() = default;
};

} // namespace lumivo
