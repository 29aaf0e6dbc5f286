#include "ui/qml_setup.h"

#include "core/app_logger.h"
#include "ui/app_settings.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QTranslator>

#include <memory>

namespace lumivo {

namespace {

// The toolkit's own translations of its standard controls and dialogs, for the language
// in force; replaced on every change.
std::unique_ptr<QTranslator>& toolkitTranslator() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

void installToolkitTranslations(const QString& language) {
    auto& current = toolkitTranslator();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt_es" gathers qtbase and qtdeclarative; English needs no file of its own.
    if (language != u"en" && translator->load(QStringLiteral("qt_") + language, folder)) {
        QCoreApplication::installTranslator(translator.get());
        current = std::move(translator);
    }
}

void applyLanguage(QQmlEngine* engine, const AppSettings& settings) {
    const QString language = Texts::resolveLanguage(settings.language(), QLocale::system());
    if (engine->uiLanguage() == language && Texts::instance().language() == language)
        return;
    installToolkitTranslations(language);
    Texts::instance().setLanguage(language);
    engine->setUiLanguage(language);
    // Bindings to our table relabel by themselves; the toolkit's own texts need this.
    engine->retranslate();
}

} // namespace

void prepareQmlEngine(QQmlEngine& engine, AppSettings& settings) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    ImageCache::instance(); // made on this thread, before the provider first asks for it
    engine.addImageProvider(ImageCache::kProviderName, new ImageProvider);
    engine.addImageProvider(ImageCache::kCachedProviderName, new CachedImageProvider);
    applyLanguage(&engine, settings);
    QPointer<QQmlEngine> guarded(&engine);
    QObject::connect(&settings, &AppSettings::changed, &engine, [guarded, &settings] {
        if (guarded)
            applyLanguage(guarded, settings);
    });
}

} // namespace lumivo
