/*
 * Holds the licence texts of the third-party libraries and offers them to the licence registry
 * through a single collector. Registering adds only that collector; the two lists are built when
 * notices are first collected and then kept for the life of the process.
 */
#include "core/native_licenses.h"

#include "core/license_registry.h"

#include <atomic>

namespace lumivo {

namespace {

// Guards the registration only; the lists are local statics, whose initialisation the language
// already makes thread-safe.
std::atomic_bool g_registered{false};

// A blank line starts a new paragraph of a notice, while a single line break stays within one.
// Adjacent literals are joined as they stand, so each piece needs its own trailing space. Some
// texts name an exact build or version and have to change together with the library.
const std::vector<LicenseNotice>& nativeNotices() {
    static const std::vector<LicenseNotice> notices{
        {QStringLiteral("mpv (libmpv)"),
         QStringLiteral(
             "mpv se distribuye bajo GNU Lesser General Public License, versión 2.1 o posterior "
             "(compilación con -Dgpl=false).\n\n"
             "Lumivo enlaza libmpv de forma dinámica (libmpv-2.dll en Windows): puede sustituirse "
             "por "
             "otra versión compatible.\n\n"
             "Código fuente de mpv: https://github.com/mpv-player/mpv\n"
             "Compilación usada en Windows: https://github.com/shinchiro/mpv-winbuild-cmake "
             "(versión 2023-09-24).")},
        {QStringLiteral("FFmpeg"),
         QStringLiteral(
             "FFmpeg n6.0, incluido en libmpv, se distribuye bajo GNU Lesser General Public "
             "License, "
             "versión 3 o posterior.\n\n"
             "Código fuente: https://ffmpeg.org/download.html\n"
             "FFmpeg incluye a su vez bibliotecas con sus propias licencias (por ejemplo dav1d, "
             "libjxl, "
             "libvpl); la configuración exacta está en la compilación indicada para mpv.")},
        {QStringLiteral("SQLite"),
         QStringLiteral("SQLite es de dominio público. https://www.sqlite.org/copyright.html")},
        {QStringLiteral("ANGLE"),
         QStringLiteral("ANGLE (Windows) se distribuye bajo licencia BSD de 3 cláusulas. "
                        "https://chromium.googlesource.com/angle/angle")},
    };
    return notices;
}

// Libraries we ship that the four native notices do not cover.
const std::vector<LicenseNotice>& bundledNotices() {
    static const std::vector<LicenseNotice> notices{
        {QStringLiteral("Qt"),
         QStringLiteral("Qt se distribuye bajo GNU Lesser General Public License, versión 3. "
                        "https://www.qt.io/licensing/open-source-lgpl-obligations")},
        {QStringLiteral("libsodium"),
         QStringLiteral(
             "libsodium se distribuye bajo licencia ISC. https://github.com/jedisct1/libsodium")},
        {QStringLiteral("QCoro"),
         QStringLiteral("QCoro se distribuye bajo licencia MIT. https://github.com/qcoro/qcoro")},
        {QStringLiteral("qtkeychain"),
         QStringLiteral("qtkeychain se distribuye bajo licencia BSD de 2 cláusulas. "
                        "https://github.com/frankosterfeld/qtkeychain")},
        {QStringLiteral("SQLiteCpp"),
         QStringLiteral(
             "SQLiteCpp se distribuye bajo licencia MIT. https://github.com/SRombauts/SQLiteCpp")},
        {QStringLiteral("simdjson"), QStringLiteral("simdjson se distribuye bajo licencia Apache "
                                                    "2.0. https://github.com/simdjson/simdjson")},
    };
    return notices;
}

} // namespace

void registerNativeLicenses() {
    // exchange sets the flag and returns its old value in one step, so of two simultaneous callers
    // just one goes on. A separate test and store could let both through, and each notice would be
    // listed twice.
    if (g_registered.exchange(true))
        return;
    LicenseRegistry::addCollector([](const LicenseRegistry::Listener& listener) {
        // The return leaves the lambda and so ends both lists; a break would end only the inner
        // one and go on with the next list.
        for (const auto* list : {&nativeNotices(), &bundledNotices()})
            for (const LicenseNotice& n : *list)
                if (!listener(n))
                    return;
    });
}

#ifdef LUMIVO_TEST_HOOKS
void resetNativeLicensesForTests() {
    // Both resets belong together: with the flag still set, the emptied registry could not be
    // filled again. The registry call also drops collectors added by others.
    g_registered = false;
    LicenseRegistry::resetForTests();
}
#endif

} // namespace lumivo
