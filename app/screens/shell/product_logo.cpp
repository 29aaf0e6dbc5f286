/*
 * Looks for the logo among the resources on the first call and repeats that answer for the rest of
 * the run.
 */
#include "screens/shell/product_logo.h"

#include <QFile>

namespace lumivo {

QUrl ProductLogoSource::source() {
    static const QUrl found = QFile::exists(QStringLiteral(":/Lumivo/assets/images/logo.png"))
                                  ? QUrl(QStringLiteral("qrc:/Lumivo/assets/images/logo.png"))
                                  : QUrl();
    return found;
}

} // namespace lumivo
