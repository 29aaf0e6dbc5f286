#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// Where the product logo's picture is: the application's resource, or an empty address
// while the resources have none (the logo then shows the product name).
class ProductLogoSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source CONSTANT)

public:
    using QObject::QObject;
    [[nodiscard]] static QUrl source();
};

} // namespace lumivo
