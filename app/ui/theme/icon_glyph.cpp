/*
 * Turns an icon's path text into a picture and shows it as a texture in the Qt Quick scene graph.
 * A name goes through IconTable to three painter paths, which QPainter draws into an image; paths
 * and finished images are held in two process-wide caches. The property setters draw nothing: they
 * mark the picture dirty and ask for an update, and updatePaintNode later fetches the image and
 * replaces the texture if needed. Sizes are logical units in the item and device pixels from
 * picture() and facePicture() down.
 */
#include "ui/theme/icon_glyph.h"

#include "ui/shared_cache.h"
#include "ui/theme/icon_table.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtQuick/private/qquicksvgparser_p.h>

#include <cmath>
#include <memory>

namespace lumivo {

namespace {

// The icon set's path data: absolute and relative M, L, H, V, C, A and Z, numbers
// separated by spaces or commas, a command's numbers repeatable.
class PathReader {
public:
    explicit PathReader(const QString& data)
        : m_data(data) {}

    // `command` and the current point `at` carry over from round to round, which is how numbers
    // without a new letter repeat the last command. A missing number or an unknown letter returns
    // what has been built so far, so bad data shows as a cut-off shape and raises no error.
    QPainterPath read() {
        QPainterPath path;
        QChar command;
        QPointF at, start;
        while (true) {
            skipSeparators();
            if (m_at >= m_data.size())
                break;
            const QChar c = m_data.at(m_at);
            if (c.isLetter()) {
                command = c;
                ++m_at;
            } else if (command.isNull()) {
                break; // numbers before any command: not path data
            }
            const bool relative = command.isLower();
            // A relative command counts from the current point, an absolute one from (0, 0).
            // "M4.25 5.5 h2 v2 h-2" thus visits (4.25, 5.5), (6.25, 5.5), (6.25, 7.5) and (4.25,
            // 7.5).
            const QPointF origin = relative ? at : QPointF();
            switch (command.toUpper().unicode()) {
            case 'M': {
                double x = 0, y = 0;
                if (!number(x) || !number(y))
                    return path;
                at = origin + QPointF(x, y);
                start = at;
                path.moveTo(at);
                // Further pairs are lines.
                command = relative ? QChar(u'l') : QChar(u'L');
                break;
            }
            case 'L': {
                double x = 0, y = 0;
                if (!number(x) || !number(y))
                    return path;
                at = origin + QPointF(x, y);
                path.lineTo(at);
                break;
            }
            case 'H': {
                double x = 0;
                if (!number(x))
                    return path;
                at.setX((relative ? at.x() : 0) + x);
                path.lineTo(at);
                break;
            }
            case 'V': {
                double y = 0;
                if (!number(y))
                    return path;
                at.setY((relative ? at.y() : 0) + y);
                path.lineTo(at);
                break;
            }
            case 'C': {
                double v[6] = {};
                for (double& n : v)
                    if (!number(n))
                        return path;
                // Both control points and the end count from the point before the command, not
                // from one another.
                const QPointF c1 = origin + QPointF(v[0], v[1]);
                const QPointF c2 = origin + QPointF(v[2], v[3]);
                at = origin + QPointF(v[4], v[5]);
                path.cubicTo(c1, c2, at);
                break;
            }
            case 'A': {
                double v[7] = {};
                for (double& n : v)
                    if (!number(n))
                        return path;
                // The seven numbers are the two radii, the rotation, the large-arc and sweep flags
                // and the end point; only the end point shifts for a relative arc. The flags are
                // read as ordinary numbers, so the data must put a separator after each. pathArc
                // also needs the starting point, so `at` moves only after the call.
                const QPointF to = origin + QPointF(v[5], v[6]);
                QQuickSvgParser::pathArc(path, v[0], v[1], v[2], int(v[3]), int(v[4]), to.x(),
                                         to.y(), at.x(), at.y());
                at = to;
                break;
            }
            case 'Z':
                path.closeSubpath();
                at = start;
                break;
            default:
                return path; // a command the set does not use
            }
        }
        return path;
    }

private:
    void skipSeparators() {
        while (m_at < m_data.size() && (m_data.at(m_at).isSpace() || m_data.at(m_at) == u','))
            ++m_at;
    }

    // Reads an optional sign, digits with a point, and an optional exponent. A sign inside the
    // text ends the number before it, so "10-5" gives 10 and then -5. On failure m_at may already
    // have moved, which is harmless because read() stops there.
    bool number(double& out) {
        skipSeparators();
        const qsizetype begin = m_at;
        if (m_at < m_data.size() && (m_data.at(m_at) == u'-' || m_data.at(m_at) == u'+'))
            ++m_at;
        bool digits = false;
        while (m_at < m_data.size() && (m_data.at(m_at).isDigit() || m_data.at(m_at) == u'.')) {
            digits = true;
            ++m_at;
        }
        if (digits && m_at < m_data.size() &&
            (m_data.at(m_at) == u'e' || m_data.at(m_at) == u'E')) {
            ++m_at;
            if (m_at < m_data.size() && (m_data.at(m_at) == u'-' || m_data.at(m_at) == u'+'))
                ++m_at;
            while (m_at < m_data.size() && m_data.at(m_at).isDigit())
                ++m_at;
        }
        if (!digits)
            return false;
        bool ok = false;
        out = QStringView(m_data).mid(begin, m_at - begin).toDouble(&ok);
        return ok;
    }

    // A reference, not a copy, so the text must outlive the reader. readLayers passes a temporary
    // string and calls read() in the same expression; a reader kept in a variable there would be
    // left with a dangling reference.
    const QString& m_data;
    qsizetype m_at = 0;
};

// An icon's three layers as paths; all empty for a name the set does not have.
struct Layers {
    QPainterPath stroke;
    QPainterPath solid;
    QPainterPath fill;
    [[nodiscard]] bool empty() const {
        return stroke.isEmpty() && solid.isEmpty() && fill.isEmpty();
    }
};

Layers readLayers(const QString& name) {
    const QVariantMap texts = IconTable::instance().layers(name);
    Layers layers;
    layers.stroke = PathReader(texts.value(QStringLiteral("stroke")).toString()).read();
    layers.solid = PathReader(texts.value(QStringLiteral("solid")).toString()).read();
    layers.fill = PathReader(texts.value(QStringLiteral("fill")).toString()).read();
    // Filled layers use the even-odd rule: an inner outline is a hole.
    layers.solid.setFillRule(Qt::OddEvenFill);
    layers.fill.setFillRule(Qt::OddEvenFill);
    return layers;
}

// The icon `pixels` × `pixels` with its top left corner at `at`.
void drawOn(QPainter& painter, const Layers& layers, int pixels, const QColor& color,
            QPointF at = {}) {
    painter.save();
    // Moved before scaling, so `at` counts in the painter's own pixels and not in grid units.
    painter.translate(at);
    // The drawings lie on a 24 × 24 grid.
    painter.scale(pixels / 24.0, pixels / 24.0);
    // The width 2 is in grid units and grows with the icon: at 48 pixels the scale is 2 and the
    // line is 4 pixels wide.
    const QPen line(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(line);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(layers.stroke);
    // The pen is still set here, so a solid shape reaches one grid unit past its path, with
    // rounded corners, and a hole in it loses one unit all round.
    painter.setBrush(color);
    painter.drawPath(layers.solid);
    // Without a pen the fill layer ends exactly on its path.
    painter.setPen(Qt::NoPen);
    painter.drawPath(layers.fill);
    painter.restore();
}

QImage draw(const Layers& layers, int pixels, const QColor& color) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawOn(painter, layers, pixels, color);
    return image;
}

// The picture's node and the texture it shows, which the node owns.
struct GlyphNode : QSGNode {
    std::unique_ptr<QSGTexture> texture;
    QSGImageNode* image = nullptr;
};

// The icons' paths by name, and their pictures by name, size and colour.
SharedCache<Layers>& layerCache() {
    static auto* cache = new SharedCache<Layers>(1024); // lives as long as the process
    return *cache;
}

SharedCache<QImage>& pictureCache() {
    static auto* cache = new SharedCache<QImage>(512); // lives as long as the process
    return *cache;
}

} // namespace

IconGlyph::IconGlyph(QQuickItem* parent)
    : QQuickItem(parent) {
    // Without this flag the scene graph never calls updatePaintNode for the item.
    setFlag(ItemHasContents, true);
}

void IconGlyph::setName(const QString& name) {
    if (m_name == name)
        return;
    m_name = name;
    changed();
    Q_EMIT nameChanged();
}

void IconGlyph::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    changed();
    Q_EMIT colorChanged();
}

void IconGlyph::setSize(qreal size) {
    // qFuzzyCompare is relative and does not work against 0; adding 1 to both sides lets a size of
    // 0 be compared.
    if (qFuzzyCompare(m_size + 1, size + 1))
        return;
    m_size = size;
    changed();
    Q_EMIT sizeChanged();
}

// The flag stays set until the next updatePaintNode, so several property changes before a frame
// cost one new picture.
void IconGlyph::changed() {
    m_pictureDirty = true;
    update();
}

QImage IconGlyph::picture(const QString& name, int pixels, const QColor& color) {
    if (pixels <= 0)
        return {};
    // Opaque white "play" at 48 pixels has the key "play/48/ffffffff". Colours enter with 8 bits a
    // channel, so two that differ by less share a picture.
    const QString key =
        QStringLiteral("%1/%2/%3").arg(name).arg(pixels).arg(color.rgba64().toArgb32(), 0, 16);
    // The lambdas hold references to the arguments, so they are valid only while this call runs.
    // The paths are looked up by name alone, since they do not depend on size or colour.
    return pictureCache().value(key, [&name, pixels, &color] {
        const Layers layers = layerCache().value(name, [&name] { return readLayers(name); });
        return layers.empty() ? QImage() : draw(layers, pixels, color);
    });
}

QImage IconGlyph::facePicture(const QString& name, int pixels, const QColor& color, QSize size,
                              qreal radius, const QColor& backdrop) {
    if (size.isEmpty())
        return {};
    // Everything that alters the picture has to be in the key. It has six parts where picture()
    // uses three, so both kinds can live in one cache.
    const QString key = QStringLiteral("%1/%2/%3/%4x%5/%6/%7")
                            .arg(name)
                            .arg(pixels)
                            .arg(color.rgba64().toArgb32(), 0, 16)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(backdrop.rgba64().toArgb32(), 0, 16);
    return pictureCache().value(key, [&] {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(backdrop);
        painter.drawRoundedRect(QRectF(QPointF(), size), radius, radius);
        const Layers layers = layerCache().value(name, [&name] { return readLayers(name); });
        // The face is kept even when there is no icon to put on it.
        if (!layers.empty() && pixels > 0) {
            // Halves are kept: a 24 pixel icon on a 41 pixel face starts at 8.5. An icon larger
            // than the face gets a negative offset and is cropped.
            const QPointF at((size.width() - pixels) / 2.0, (size.height() - pixels) / 2.0);
            drawOn(painter, layers, pixels, color, at);
        }
        return image;
    });
}

void IconGlyph::setBackdrop(const QColor& color) {
    if (m_backdrop == color)
        return;
    m_backdrop = color;
    changed();
    Q_EMIT backdropChanged();
}

void IconGlyph::setRadius(qreal radius) {
    if (qFuzzyCompare(m_radius + 1, radius + 1))
        return;
    m_radius = radius;
    changed();
    Q_EMIT radiusChanged();
}

void IconGlyph::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    // Only a face depends on the item's size; a plain icon is drawn at m_size, and a mere move
    // changes neither.
    if (m_backdrop.alpha() > 0 && now.size() != before.size())
        changed();
}

QSGNode* IconGlyph::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
    Q_UNUSED(data);
    auto* node = static_cast<GlyphNode*>(old);
    const qreal ratio = window()->effectiveDevicePixelRatio();
    // Rounded up so the picture has no fewer pixels than the screen area: size 18 at a ratio of
    // 1.25 is 22.5, so 23 pixels are drawn and fitted into 18 units.
    const int pixels = int(std::ceil(m_size * ratio));
    const bool face = m_backdrop.alpha() > 0;
    const QSizeF shown = face ? QSizeF(width(), height()) : QSizeF(m_size, m_size);
    const QSize faceSize =
        face ? QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))) : QSize();
    // The pixel sizes are compared as well as the flag because the window's pixel ratio can change
    // without a setter being called.
    if (m_pictureDirty || !node || pixels != m_pixels || faceSize != m_faceSize) {
        m_pictureDirty = false;
        m_pixels = pixels;
        m_faceSize = faceSize;
        const QImage image =
            face ? facePicture(m_name, pixels, m_color, faceSize, m_radius * ratio, m_backdrop)
                 : picture(m_name, pixels, m_color);
        if (image.isNull()) {
            // Returning null leaves the item without a node, and Qt expects the old one to be
            // deleted here. The next call then gets a null `old` and asks for the picture again.
            delete node;
            return nullptr;
        }
        if (!node) {
            node = new GlyphNode();
            node->image = window()->createImageNode();
            node->image->setFiltering(QSGTexture::Linear);
            node->appendChildNode(node->image);
        }
        // The image node takes the new texture before the move below frees the old one, so it
        // never points at a deleted texture.
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(image));
        node->image->setTexture(texture.get());
        node->texture = std::move(texture);
    }
    node->image->setRect(QRectF(QPointF(), shown));
    return node;
}

} // namespace lumivo
