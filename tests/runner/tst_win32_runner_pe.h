#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

#include <optional>

// The resources of a Windows executable, read from the file as the system's loader
// finds them (resource types and ids only; names and languages are not told apart).
class PeResources {
public:
    static constexpr quint16 kIcon = 3;
    static constexpr quint16 kGroupIcon = 14;
    static constexpr quint16 kVersion = 16;
    static constexpr quint16 kManifest = 24;

    // None when the file is no PE image or its resource tree is damaged.
    [[nodiscard]] static std::optional<PeResources> read(const QByteArray& image);

    // Empty when there is no such resource.
    [[nodiscard]] QByteArray find(quint16 type, quint16 id) const;

    struct IconImage {
        QSize size;
        int bitsPerPixel = 0;
        friend bool operator==(const IconImage&, const IconImage&) = default;
    };
    // The images of an icon group, in the group's order, as their data says.
    [[nodiscard]] QList<IconImage> iconGroup(quint16 id) const;

    // The version resource: the fixed file version as "a.b.c.d", and every string.
    struct Version {
        QString fileVersion;
        QString productVersion;
        QMap<QString, QString> strings;
    };
    [[nodiscard]] std::optional<Version> version() const;

private:
    QMap<quint32, QByteArray> m_data; // (type << 16 | id) -> bytes
};
