#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace lumivo {

// The video format of a live channel as read from its stream headers (or, for a record
// made during playback, as the engine reported it). A value type: change it by copying.
struct VideoInfo {
    QString codec; // "h264", "hevc", "mpeg2" or another lower-case engine name
    int width = 0; // after cropping
    int height = 0;
    std::optional<QString> profile;
    std::optional<int> profileIdc;
    std::optional<QString> level;
    std::optional<int> levelIdc;
    bool interlaced = false;
    int bitDepth = 8;
    QString chroma = QStringLiteral("4:2:0");
    std::optional<double> fps;

    // "4K", "FHD", "HD" or "SD" by width or height.
    [[nodiscard]] static QString resolutionClass(int width, int height);
    [[nodiscard]] QString resolutionClass() const { return resolutionClass(width, height); }

    // Height, "i" or "p", and the whole frame rate when known: "1080i25", "720p50", "576i".
    [[nodiscard]] QString scanLabel() const;
    // One line for the detail pane: "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel 4".
    [[nodiscard]] QString summary() const;

    // All eleven keys; absent values are JSON null.
    [[nodiscard]] QJsonObject toJson() const;
    // None when "codec", "w" or "h" is missing or of the wrong type, or when an optional
    // key holds a value of the wrong type.
    [[nodiscard]] static std::optional<VideoInfo> fromJson(const QJsonObject& json);

    bool operator==(const VideoInfo&) const = default;
};

// Whole frame rates for labels, halves rounded away from zero.
[[nodiscard]] int roundedFps(double fps);

} // namespace lumivo
