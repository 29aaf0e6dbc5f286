/*
 * Hands text to the application's clipboard, doing nothing when Qt offers none.
 */
#include "ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lumivo {

void copyToClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace lumivo
