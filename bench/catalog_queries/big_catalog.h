#pragma once

#include "core/clock.h"

#include <QString>

namespace lumivo::bench {

// The fixed "now" of the generated catalog: the middle of its guide window.
class FixedClock : public Clock {
public:
    explicit FixedClock(qint64 nowMs)
        : m_now(nowMs) {}
    qint64 nowMs() const override { return m_now; }

private:
    qint64 m_now;
};

struct BigCatalogShape {
    int liveItems = 40'000;
    int liveCategories = 300;
    int movies = 380'000;
    int movieCategories = 1'400;
    int series = 80'000;
    int seriesCategories = 300;
    // Live channels 1..guideChannels carry a guide id.
    int guideChannels = 4'000;
    int guideDays = 8;
    int programmesPerDay = 30;
    // Every tenth guide channel also has a day of the extra guide.
    int extraGuideEvery = 10;
};

// Fills `path` with one Xtream list of the given shape (through CatalogWriter), its
// guide, favourites, history, positions and a few cached series, unless the file
// already holds that catalog. Returns the catalog's "now".
qint64 ensureBigCatalog(const QString& path, const BigCatalogShape& shape);

// Guide channel id of live channel n (1-based).
QString guideId(int n);

} // namespace lumivo::bench
