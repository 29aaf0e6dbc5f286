/*
 * Holds the icon set as path text and hands it out by name. Each icon has three layers on a 24 ×
 * 24 grid, and IconTable returns them as a map of strings that readLayers in icon_glyph.cpp parses
 * and drawOn paints in the order stroke, solid, fill. The text may use only the commands
 * PathReader knows, M, L, H, V, C, A and Z in either case; at another letter reading stops and the
 * rest of that layer is lost. One instance, created on first use, serves both C++ and QML.
 */
#include "ui/theme/icon_table.h"

#include <QJSEngine>

namespace lumivo {

namespace {

struct Icon {
    const char* name;
    const char* stroke;
    const char* solid;
    const char* fill;
};

// Shapes shared by an icon and its outlined form.
#define HOUSE                                                                                      \
    "M4 10.2 L12 3.5 L20 10.2 V19 A2 2 0 0 1 18 21 H15 V15.5 A1 1 0 0 0 14 14.5 H10 A1 1 0 0 0 "   \
    "9 15.5 V21 H6 A2 2 0 0 1 4 19 Z"
// A box from (3, 7.5) to (21, 20) with corners of radius 2. Each corner is a quarter circle: from
// (19, 7.5) the first arc ends at (21, 9.5), 2 right and 2 down. To change the radius, move the
// arc's ends along with it.
#define SCREEN                                                                                     \
    "M5 7.5 H19 A2 2 0 0 1 21 9.5 V18 A2 2 0 0 1 19 20 H5 A2 2 0 0 1 3 18 V9.5 A2 2 0 0 1 5 7.5 Z"
// The tip at (12, 7.5) lies on the top edge of SCREEN, so the two must move together.
#define ANTENNA "M8 3 L12 7.5 L16 3"
// Narrower than SCREEN: its right edge is at 18, which leaves 3 units before the edge of
// BACK_SCREEN at 21.
#define FRONT_SCREEN                                                                               \
    "M5 8 H16 A2 2 0 0 1 18 10 V18 A2 2 0 0 1 16 20 H5 A2 2 0 0 1 3 18 V10 A2 2 0 0 1 5 8 Z"
// An open line with just the top and right edges, the part that shows behind FRONT_SCREEN. It
// belongs in a stroke layer; filled, it would be closed by a slanting edge.
#define BACK_SCREEN "M6.5 5 H19 A2 2 0 0 1 21 7 V16.5"
// The third line stops at x = 10 to make room for LIST_PLAY, which begins at 14. With one unit of
// pen on either side, a gap of 2 units remains.
#define LIST_LINES "M4 6 H15.5 M4 11 H15.5 M4 16 H10"
#define LIST_PLAY "M14 13.5 V20.5 L19.8 17 Z"
// Eight teeth around (12, 12), without the hole in the middle, which each icon adds itself.
// Opposite points add up to 24 on both axes, as (10.42, 2.53) and (13.58, 21.47) do, so a change
// to one tooth has to be repeated on the others.
#define GEAR                                                                                       \
    "M10.21 5.03 L10.42 2.53 L13.58 2.53 L13.79 5.03 L15.67 5.80 L17.58 4.19 L19.81 6.42 "         \
    "L18.20 8.33 L18.97 10.21 L21.47 10.42 L21.47 13.58 L18.97 13.79 L18.20 15.67 L19.81 17.58 "   \
    "L17.58 19.81 L15.67 18.20 L13.79 18.97 L13.58 21.47 L10.42 21.47 L10.21 18.97 L8.33 18.20 "   \
    "L6.42 19.81 L4.19 17.58 L5.80 15.67 L5.03 13.79 L2.53 13.58 L2.53 10.42 L5.03 10.21 "         \
    "L5.80 8.33 L4.19 6.42 L6.42 4.19 L8.33 5.80 Z"
// Mirrored about x = 12: paired points such as 14.59 and 9.41 add up to 24.
#define STAR                                                                                       \
    "M12 3.2 L14.59 9.04 L20.94 9.7 L16.18 13.96 L17.53 20.2 L12 17 L6.47 20.2 L7.82 13.96 "       \
    "L3.06 9.7 L9.41 9.04 Z"
// A circle of radius 9 around (12, 12), made of two half arcs, (21, 12) to (3, 12) and back. One
// arc cannot do it, since an SVG arc that ends where it starts draws nothing. The round dots and
// holes in the table are built the same way.
#define RING "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z"
// Two open links, the second being the first turned half a circle about (12, 12): (10, 13.5)
// becomes (14, 10.5). Change both together.
#define CHAIN                                                                                      \
    "M10 13.5 A3.9 3.9 0 0 0 15.6 14 L18.6 11 A3.9 3.9 0 0 0 13 5.4 L11.6 6.8 "                    \
    "M14 10.5 A3.9 3.9 0 0 0 8.4 10 L5.4 13 A3.9 3.9 0 0 0 11 18.6 L12.4 17.2"
// The two lobes meet at (12, 6.94). Each arc spans about 8.94 units, just under its diameter of 9,
// so a lobe is slightly more than half a circle.
#define HEART "M12 20.5 L4.6 11.95 A4.5 4.5 0 1 1 12 6.94 A4.5 4.5 0 1 1 19.4 11.95 Z"

// Neighbouring string literals join with nothing between them, so a piece that ends inside a
// command needs its trailing space: in HOUSE, "0 " followed by "9 15.5" would otherwise read as 09
// and leave the arc one number short. In solid and fill, a shape inside another is a hole under
// the even-odd rule. A solid hole must be drawn larger than it should look: the one in "settings"
// has radius 3.8, and the pen takes 1, leaving 2.8 clear.
constexpr Icon kIcons[] = {
    {"home", "", HOUSE, ""},
    {"home_outline", HOUSE, "", ""},
    {"live", ANTENNA, SCREEN " M15.1 13.75 A3.1 3.1 0 1 1 8.9 13.75 A3.1 3.1 0 1 1 15.1 13.75 Z",
     ""},
    {"live_outline", SCREEN " " ANTENNA, "",
     "M14.2 13.75 A2.2 2.2 0 1 1 9.8 13.75 A2.2 2.2 0 1 1 14.2 13.75 Z"},
    {"movie", "", "",
     "M5 3 H19 A3 3 0 0 1 22 6 V18 A3 3 0 0 1 19 21 H5 A3 3 0 0 1 2 18 V6 A3 3 0 0 1 5 3 Z "
     "M9.5 5 H14.5 A1 1 0 0 1 15.5 6 V18 A1 1 0 0 1 14.5 19 H9.5 A1 1 0 0 1 8.5 18 V6 "
     "A1 1 0 0 1 9.5 5 Z "
     "M4.25 5.5 h2 v2 h-2 Z M4.25 11 h2 v2 h-2 Z M4.25 16.5 h2 v2 h-2 Z "
     "M17.75 5.5 h2 v2 h-2 Z M17.75 11 h2 v2 h-2 Z M17.75 16.5 h2 v2 h-2 Z"},
    {"movie_outline",
     "M5 4 H19 A2 2 0 0 1 21 6 V18 A2 2 0 0 1 19 20 H5 A2 2 0 0 1 3 18 V6 A2 2 0 0 1 5 4 Z "
     "M8 4 V20 M16 4 V20 M3 8 H8 M3 12 H8 M3 16 H8 M16 8 H21 M16 12 H21 M16 16 H21",
     "", ""},
    {"series", BACK_SCREEN, FRONT_SCREEN " M8.6 10.4 V17.6 L14.6 14 Z", ""},
    {"series_outline", FRONT_SCREEN " " BACK_SCREEN, "M9.3 11.5 V16.5 L13.5 14 Z", ""},
    {"search", "M17 10.5 A6.5 6.5 0 1 1 4 10.5 A6.5 6.5 0 1 1 17 10.5 Z M15.2 15.2 L20.5 20.5", "",
     ""},
    {"lists", LIST_LINES, LIST_PLAY, ""},
    {"lists_outline", LIST_LINES " " LIST_PLAY, "", ""},
    {"settings", "", GEAR " M15.8 12 A3.8 3.8 0 1 1 8.2 12 A3.8 3.8 0 1 1 15.8 12 Z", ""},
    {"settings_outline", GEAR " M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z", "", ""},
    {"play", "", "M8 5.8 V18.2 L18.2 12 Z", ""},
    {"pause", "", "M7 5.5 H9.5 V18.5 H7 Z M14.5 5.5 H17 V18.5 H14.5 Z", ""},
    {"add", "M12 5 V19 M5 12 H19", "", ""},
    {"edit",
     "M4 20 L4.8 16.2 L15.6 5.4 A1.98 1.98 0 0 1 18.4 5.4 L18.6 5.6 A1.98 1.98 0 0 1 18.6 8.4 "
     "L7.8 19.2 Z M14 7 L17 10",
     "", ""},
    {"delete",
     "M4 6.5 H20 M9.5 6.5 V4.5 A1 1 0 0 1 10.5 3.5 H13.5 A1 1 0 0 1 14.5 4.5 V6.5 "
     "M6 6.5 L6.9 19.1 A2 2 0 0 0 8.9 21 H15.1 A2 2 0 0 0 17.1 19.1 L18 6.5 M10 10.5 V17 "
     "M14 10.5 V17",
     "", ""},
    {"refresh", "M19.24 13.94 A7.5 7.5 0 1 1 17.3 6.7 M18.3 2.6 V7.4 H13.5", "", ""},
    {"star", "", STAR, ""},
    {"star_outline", STAR, "", ""},
    {"favorite", "", HEART, ""},
    {"favorite_outline", HEART, "", ""},
    {"image",
     "M5 4 H19 A2 2 0 0 1 21 6 V18 A2 2 0 0 1 19 20 H5 A2 2 0 0 1 3 18 V6 A2 2 0 0 1 5 4 Z "
     "M3 16.5 L8.5 11 L13 15.5 L16 12.5 L21 17.5",
     "", "M17.5 8.5 A1.5 1.5 0 1 1 14.5 8.5 A1.5 1.5 0 1 1 17.5 8.5 Z"},
    {"qr", "M4 4 H10 V10 H4 Z M14 4 H20 V10 H14 Z M4 14 H10 V20 H4 Z", "",
     "M6 6 h2 v2 h-2 Z M16 6 h2 v2 h-2 Z M6 16 h2 v2 h-2 Z M13 13 h3 v3 h-3 Z "
     "M18 13 h3 v3 h-3 Z M13 18 h3 v3 h-3 Z M16.5 16.5 h2 v2 h-2 Z M18.5 18.5 h2.5 v2.5 h-2.5 Z"},
    {"error", RING " M12 7.5 V13", "",
     "M13.25 16.6 A1.25 1.25 0 1 1 10.75 16.6 A1.25 1.25 0 1 1 13.25 16.6 Z"},
    {"cloud_off",
     "M7 19 H17.5 A4 4 0 0 0 18.3 11.1 A6.5 6.5 0 0 0 5.9 10.1 A4.5 4.5 0 0 0 7 19 Z "
     "M3.5 3.5 L20.5 20.5",
     "", ""},
    {"info", RING " M12 11 V16.5", "",
     "M13.25 7.6 A1.25 1.25 0 1 1 10.75 7.6 A1.25 1.25 0 1 1 13.25 7.6 Z"},
    {"check", "M5 12.5 L9.8 17.3 L19 7.5", "", ""},
    {"football",
     RING " M12 8.2 V3 M15.6 10.8 L20.5 9.2 M14.2 15 L17.3 19.2 M9.8 15 L6.7 19.2 "
          "M8.4 10.8 L3.5 9.2",
     "M12 8.2 L15.6 10.8 L14.2 15 L9.8 15 L8.4 10.8 Z", ""},
    // Watch later: a clock, outlined, or a disc with the hands cut out.
    {"schedule", RING " M12 7 V12 L15.5 14", "", ""},
    {"schedule_filled", "", "", RING " M11 6.5 H13 V11 H16.5 V13 H11 Z"},
    {"close", "M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5", "", ""},
    {"back", "M19.5 12 H5 M11 5.5 L4.5 12 L11 18.5", "", ""},
    {"chevron_left", "M14.5 5.5 L8 12 L14.5 18.5", "", ""},
    {"chevron_right", "M9.5 5.5 L16 12 L9.5 18.5", "", ""},
    {"chevron_up", "M5.5 14.5 L12 8 L18.5 14.5", "", ""},
    {"chevron_down", "M5.5 9.5 L12 16 L18.5 9.5", "", ""},
    {"tv",
     "M4 4.5 H20 A2 2 0 0 1 22 6.5 V15.5 A2 2 0 0 1 20 17.5 H4 A2 2 0 0 1 2 15.5 V6.5 "
     "A2 2 0 0 1 4 4.5 Z M8 21 H16 M12 17.5 V21",
     "", ""},
    {"phone",
     "M8.5 2.5 H15.5 A2 2 0 0 1 17.5 4.5 V19.5 A2 2 0 0 1 15.5 21.5 H8.5 A2 2 0 0 1 6.5 19.5 "
     "V4.5 A2 2 0 0 1 8.5 2.5 Z M11 18.5 H13",
     "", ""},
    {"link", CHAIN, "", ""},
    {"link_off", CHAIN " M4 4 L20 20", "", ""},
    {"wifi",
     "M8.5 15.5 A5 5 0 0 1 15.5 15.5 M5 12 A10 10 0 0 1 19 12 "
     "M1.8 8.7 A14.5 14.5 0 0 1 22.2 8.7",
     "", "M13.4 19 A1.4 1.4 0 1 1 10.6 19 A1.4 1.4 0 1 1 13.4 19 Z"},
    {"shield",
     "M12 3 L19.5 6 V11.5 C19.5 16 16.4 19.7 12 21 C7.6 19.7 4.5 16 4.5 11.5 V6 Z "
     "M9 12 L11.2 14.2 L15.2 10",
     "", ""},
    {"update",
     "M12 4 V14.5 M7.5 10 L12 14.5 L16.5 10 M4.5 16.5 V19 A1 1 0 0 0 5.5 20 H18.5 "
     "A1 1 0 0 0 19.5 19 V16.5",
     "", ""},
    {"volume", "M15.5 9 A4.2 4.2 0 0 1 15.5 15 M18.2 6.3 A8 8 0 0 1 18.2 17.7",
     "M4 9.5 V14.5 H7.5 L12 18.5 V5.5 L7.5 9.5 Z", ""},
    {"subtitles",
     "M5 5 H19 A2 2 0 0 1 21 7 V17 A2 2 0 0 1 19 19 H5 A2 2 0 0 1 3 17 V7 A2 2 0 0 1 5 5 Z "
     "M7 12.5 H10 M13 12.5 H17 M7 15.5 H13.5 M16.5 15.5 H17",
     "", ""},
    {"audio", "M9 17.5 V5.5 L19 3.5 V15.5",
     "M9 17.5 A2.5 2.5 0 1 1 4 17.5 A2.5 2.5 0 1 1 9 17.5 Z "
     "M19 15.5 A2.5 2.5 0 1 1 14 15.5 A2.5 2.5 0 1 1 19 15.5 Z",
     ""},
    {"skip_next", "M18 6 V18", "M5.5 6 V18 L14.5 12 Z", ""},
    {"fit",
     "M4 9 V5 A1 1 0 0 1 5 4 H9 M15 4 H19 A1 1 0 0 1 20 5 V9 M20 15 V19 A1 1 0 0 1 19 20 H15 "
     "M9 20 H5 A1 1 0 0 1 4 19 V15 M8.5 9 H15.5 V15 H8.5 Z",
     "", ""},
    {"replay", "M4.76 13.94 A7.5 7.5 0 1 0 6.7 6.7 M5.7 2.6 V7.4 H10.5",
     "M10.6 9.9 V14.1 L14.1 12 Z", ""},
    {"inbox",
     "M4 13.5 L6.6 5.6 A1.5 1.5 0 0 1 8 4.6 H16 A1.5 1.5 0 0 1 17.4 5.6 L20 13.5 V18 A2 2 0 0 1 "
     "18 20 H6 A2 2 0 0 1 4 18 Z M4 13.5 H8.6 L10 16 H14 L15.4 13.5 H20",
     "", ""},
    {"check_circle", RING " M7.8 12.4 L10.6 15.2 L16.2 9.2", "", ""},
    {"play_circle", RING, "M10.2 8.6 V15.4 L15.6 12 Z", ""},
    {"list", "M9 6 H20 M9 12 H20 M9 18 H20", "",
     "M6.2 6 A1.4 1.4 0 1 1 3.4 6 A1.4 1.4 0 1 1 6.2 6 Z "
     "M6.2 12 A1.4 1.4 0 1 1 3.4 12 A1.4 1.4 0 1 1 6.2 12 Z "
     "M6.2 18 A1.4 1.4 0 1 1 3.4 18 A1.4 1.4 0 1 1 6.2 18 Z"},
    // The classic screens' servers, account and clipboard.
    {"server", "M5 4 H19 A1 1 0 0 1 20 5 V10 A1 1 0 0 1 19 11 H5 A1 1 0 0 1 4 10 V5 A1 1 0 0 1 5 4 Z "
               "M5 13 H19 A1 1 0 0 1 20 14 V19 A1 1 0 0 1 19 20 H5 A1 1 0 0 1 4 19 V14 A1 1 0 0 1 5 13 Z "
               "M11 7.5 H17 M11 16.5 H17",
     "M8.6 7.5 A1.3 1.3 0 1 1 6 7.5 A1.3 1.3 0 1 1 8.6 7.5 Z "
     "M8.6 16.5 A1.3 1.3 0 1 1 6 16.5 A1.3 1.3 0 1 1 8.6 16.5 Z",
     ""},
    {"person", "M16 8 A4 4 0 1 1 8 8 A4 4 0 1 1 16 8 Z M4.5 20.5 A7.5 7.5 0 0 1 19.5 20.5", "", ""},
    {"cloud_off",
     "M7 18.5 H17.5 A4 4 0 0 0 18.3 10.6 A6 6 0 0 0 7 9.2 A4.7 4.7 0 0 0 7 18.5 Z "
     "M3.5 3.5 L20.5 20.5",
     "", ""},
    {"swap", "M7 4 V19 M3.5 7.5 L7 4 L10.5 7.5 M17 20 V5 M13.5 16.5 L17 20 L20.5 16.5", "", ""},
    {"copy",
     "M9 8 H18 A1.5 1.5 0 0 1 19.5 9.5 V19 A1.5 1.5 0 0 1 18 20.5 H9 A1.5 1.5 0 0 1 7.5 19 "
     "V9.5 A1.5 1.5 0 0 1 9 8 Z M4.5 15.5 V5 A1.5 1.5 0 0 1 6 3.5 H15",
     "", ""},
    {"radio_off", RING, "", ""},
    {"more", "", "",
     "M13.6 5 A1.6 1.6 0 1 1 10.4 5 A1.6 1.6 0 1 1 13.6 5 Z M13.6 12 A1.6 1.6 0 1 1 10.4 12 "
     "A1.6 1.6 0 1 1 13.6 12 Z M13.6 19 A1.6 1.6 0 1 1 10.4 19 A1.6 1.6 0 1 1 13.6 19 Z"},
    {"radio_on", RING, "M16.5 12 A4.5 4.5 0 1 1 7.5 12 A4.5 4.5 0 1 1 16.5 12 Z", ""},
};

#undef HOUSE
#undef SCREEN
#undef ANTENNA
#undef FRONT_SCREEN
#undef BACK_SCREEN
#undef LIST_LINES
#undef LIST_PLAY
#undef GEAR
#undef STAR
#undef RING
#undef HEART
#undef CHAIN

// Scans in table order and returns the first row whose name matches exactly, case included, or
// null. The pointer leads into the constant table, so it stays valid and nobody frees it.
const Icon* find(const QString& name) {
    for (const Icon& icon : kIcons) {
        if (name == QLatin1String(icon.name))
            return &icon;
    }
    return nullptr;
}

} // namespace

IconTable& IconTable::instance() {
    // C++ runs this initialisation once, even when several threads make the first call together.
    static IconTable* table = new IconTable(); // lives as long as the process
    return *table;
}

IconTable* IconTable::create(QQmlEngine*, QJSEngine*) {
    IconTable* table = &instance();
    // The QML engine would otherwise take ownership of the singleton it gets from create() and
    // delete it along with itself, while instance() still hands out the same object.
    QJSEngine::setObjectOwnership(table, QJSEngine::CppOwnership);
    return table;
}

// The three keys are present even when the name is unknown. They must be spelled as readLayers
// looks them up; a key that differs would give an empty layer without any error.
QVariantMap IconTable::layers(const QString& name) const {
    const Icon* icon = find(name);
    return {{QStringLiteral("stroke"), QString::fromLatin1(icon ? icon->stroke : "")},
            {QStringLiteral("solid"), QString::fromLatin1(icon ? icon->solid : "")},
            {QStringLiteral("fill"), QString::fromLatin1(icon ? icon->fill : "")}};
}

bool IconTable::has(const QString& name) const {
    return find(name) != nullptr;
}

// Gives one name for each table row, in table order and not sorted.
QStringList IconTable::names() {
    QStringList out;
    for (const Icon& icon : kIcons)
        out << QString::fromLatin1(icon.name);
    return out;
}

} // namespace lumivo
