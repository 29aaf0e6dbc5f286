#include "ui/l10n/texts.h"

#include "core/account_server.h"

#include <QJSEngine>
#include <QRegularExpression>

#include <array>
#include <string_view>

namespace lumivo {

namespace {

struct Entry {
    std::string_view key;
    std::string_view es; // never empty: Spanish is the fallback
    std::string_view en; // empty: the Spanish text serves
};

// Stands for the account web site's domain in the texts that name it.
constexpr std::string_view kDomainMark = "{domain}";

constexpr std::array kTable{
    Entry{"home", "Inicio", "Home"},
    Entry{"live", "TV en directo", "Live TV"},
    Entry{"movies", "Películas", "Movies"},
    Entry{"series", "Series", "Series"},
    Entry{"search", "Buscar", "Search"},
    Entry{"lists", "Mis listas", "My lists"},
    Entry{"settings", "Ajustes", "Settings"},
    Entry{"continue", "Continuar viendo", "Continue watching"},
    Entry{"favChannels", "Canales favoritos", "Favorite channels"},
    Entry{"recentChannels", "Últimos canales", "Recent channels"},
    Entry{"newMovies", "Películas añadidas recientemente", "Recently added movies"},
    Entry{"newSeries", "Series actualizadas", "Recently updated series"},
    Entry{"quick", "Accesos rápidos", "Quick access"},
    Entry{"noLists", "Añade tu primera lista", "Add your first list"},
    Entry{"noListsMsg",
          "Lumivo no incluye canales. Añade una cuenta Xtream Codes o una lista M3U sobre la "
          "que tengas derechos de acceso.",
          "Lumivo does not include channels. Add an Xtream Codes account or an M3U list you "
          "are entitled to use."},
    Entry{"addList", "Añadir lista", "Add list"},
    Entry{"fromWeb", "Desde {domain}", "From {domain}"},
    Entry{"addFromPhone", "Añadir desde el móvil", "Add from your phone"},
    Entry{"addWithRemote", "Escribir con el mando", "Type with the remote"},
    Entry{"all", "Todas", "All"},
    Entry{"play", "Reproducir", "Play"},
    Entry{"resume", "Continuar", "Resume"},
    Entry{"fromStart", "Desde el principio", "From the beginning"},
    Entry{"addFav", "Añadir a favoritos", "Add to favorites"},
    Entry{"removeFav", "Quitar de favoritos", "Remove from favorites"},
    Entry{"season", "Temporada", "Season"},
    Entry{"nextEpisode", "Siguiente episodio", "Next episode"},
    Entry{"loading", "Cargando…", "Loading…"},
    Entry{"retry", "Reintentar", "Retry"},
    Entry{"empty", "No hay contenido en esta sección.", "Nothing here yet."},
    Entry{"updating", "Actualizando listas…", "Updating lists…"},
    Entry{"noInfo", "El proveedor no ofrece descripción.", "No description from the provider."},
    Entry{"updatedAgo", "Actualizado", "Updated"},
};

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const Entry* find(QStringView key) {
    for (const Entry& e : kTable)
        if (key == fromView(e.key))
            return &e;
    return nullptr;
}

// Keeps QML from writing into the table: a write leaves the current text.
class ReadOnlyMap : public QQmlPropertyMap {
public:
    using QQmlPropertyMap::QQmlPropertyMap;

protected:
    QVariant updateValue(const QString& key, const QVariant& input) override {
        Q_UNUSED(input);
        return value(key);
    }
};

} // namespace

Texts::Texts()
    : m_table(new ReadOnlyMap(this)) {
    fill();
}

Texts& Texts::instance() {
    // Lives to the end of the process, past every engine that shows it.
    static auto* texts = new Texts();
    return *texts;
}

Texts* Texts::create(QQmlEngine* qml, QJSEngine* js) {
    Q_UNUSED(qml);
    Q_UNUSED(js);
    Texts* texts = &instance();
    QJSEngine::setObjectOwnership(texts, QJSEngine::CppOwnership);
    return texts;
}

QString Texts::canonicalLanguage(const QString& code) {
    // Only the language subtag counts ("en_GB", "es-419"); QLocale maps deprecated codes
    // ("iw") to their current language.
    const QString language =
        code.trimmed().section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
    if (language.isEmpty())
        return QStringLiteral("es");
    return QLocale(language.toLower()).language() == QLocale::English ? QStringLiteral("en")
                                                                      : QStringLiteral("es");
}

QString Texts::resolveLanguage(const std::optional<QString>& setting, const QLocale& system) {
    if (setting)
        return canonicalLanguage(*setting);
    // Supported languages in order of preference: the first one is what an unmatched
    // system language gets.
    return system.language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("es");
}

void Texts::setLanguage(const QString& code) {
    const QString language = canonicalLanguage(code);
    if (language == m_language)
        return;
    m_language = language;
    fill();
    Q_EMIT languageChanged();
}

QString Texts::lookup(const QString& key, const QString& language) {
    const Entry* e = find(key);
    if (!e)
        return key;
    QString text = fromView(language == u"en" && !e->en.empty() ? e->en : e->es);
    if (text.isEmpty())
        return key;
    return text.replace(fromView(kDomainMark), Texts::webDomain());
}

// A build configured without a domain shows the texts without one.
QString Texts::webDomain() {
    return webAccountDomain();
}

QString Texts::get(const QString& key) const {
    return lookup(key, m_language);
}

void Texts::fill() {
    // insert() on an existing key updates the value and notifies its bindings.
    for (const Entry& e : kTable) {
        const QString key = fromView(e.key);
        m_table->insert(key, lookup(key, m_language));
    }
}

} // namespace lumivo
