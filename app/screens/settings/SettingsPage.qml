import QtQuick
import Lumivo

// "Ajustes": the application settings, a reachability test per list, storage, the
// device's link with the web account, privacy, and the version, updates, licences and
// the classic screens, as one scrolling column of titled sections. The shell's
// settings destination; `openClassic` is what "Vista clásica" asks for.
LPage {
    id: page
    objectName: "settingsPage"
    signal openClassic()
    pageState: settings

    SettingsState {
        id: settings
    }

    Component.onCompleted: settings.start()

    function restoreFocus() {
        if (settings.ready)
            languageChoice.forceActiveFocus()
    }

    LText {
        objectName: "settingsError"
        anchors.centerIn: parent
        visible: settings.errorText !== ""
        text: settings.errorText
        color: Theme.error
        textStyle: Theme.bodyLarge
    }
    LumivoLoading {
        anchors.fill: parent
        visible: !settings.ready && settings.errorText === ""
    }

    Flickable {
        id: body
        objectName: "settingsBody"
        anchors.fill: parent
        visible: settings.ready
        contentHeight: column.implicitHeight + 2 * Theme.pageInset
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Never past the end: the focus can scroll towards a layout that then shrinks.
        readonly property real lastY: Math.max(0, contentHeight - height)
        onLastYChanged: if (contentY > lastY) contentY = lastY
        onContentYChanged: if (!moving && contentY > lastY) contentY = lastY

        Column {
            id: column
            x: Theme.pageInset
            y: Theme.pageInset
            width: body.width - 2 * Theme.pageInset
            spacing: 24

            LText {
                objectName: "settingsTitle"
                text: S.t.settings
                textStyle: Theme.headlineMedium
                lineHeight: 1
            }

            SettingsSection {
                objectName: "sectionGeneral"
                width: parent.width
                title: "General"
                SettingsRow {
                    title: "Idioma"
                    LiveChoice {
                        id: languageChoice
                        objectName: "languageChoice"
                        width: 220
                        focus: true
                        overlay: page
                        model: settings.languageChoice
                        currentLabel: settings.languageLabel
                        onChosen: (key) => settings.chooseLanguage(key)
                    }
                }
            }

            SettingsSection {
                objectName: "sectionPlayback"
                width: parent.width
                title: "Reproducción"
                SettingsRow {
                    title: "Memoria de buffer"
                    subtitle: "Más memoria tolera mejor los cortes en películas; en directo apenas influye."
                    LiveChoice {
                        objectName: "bufferChoice"
                        width: 220
                        overlay: page
                        model: settings.bufferChoice
                        currentLabel: settings.bufferLabel
                        onChosen: (key) => settings.chooseBuffer(key)
                    }
                }
                SettingsRow {
                    title: "Descodificación por hardware"
                    subtitle: "Desactívala solo si ves imagen corrupta o en negro."
                    LSwitch {
                        objectName: "hardwareSwitch"
                        semanticLabel: "Descodificación por hardware"
                        checked: settings.hardwareDecoding
                        onToggled: settings.toggleHardwareDecoding()
                    }
                }
                SettingsRow {
                    title: "Formato de los canales en directo"
                    subtitle: settings.liveFormatSubtitle
                    LiveChoice {
                        objectName: "liveFormatChoice"
                        width: 220
                        overlay: page
                        model: settings.liveFormatChoice
                        currentLabel: settings.liveFormatLabel
                        onChosen: (key) => settings.chooseLiveFormat(key)
                    }
                }
                SettingsRow {
                    title: "Mostrar la calidad real de los canales"
                    subtitle: "Revisa en segundo plano, de uno en uno, los canales que ves en la lista: SD, HD, FHD o 4K según su imagen real, «Sin señal» si el proveedor no lo sirve y un aviso si tu aparato no admite su formato. Usa una conexión breve con el proveedor por canal."
                    LSwitch {
                        objectName: "qualitySwitch"
                        semanticLabel: "Mostrar la calidad real de los canales"
                        checked: settings.qualityCheck
                        onToggled: settings.toggleQualityCheck()
                    }
                }
            }

            SettingsSection {
                objectName: "sectionGuide"
                width: parent.width
                title: "Guía de programación (EPG)"
                SettingsRow {
                    objectName: "epgRow"
                    title: "Actualizar la guía automáticamente"
                    subtitle: settings.epgSubtitle
                    LSwitch {
                        objectName: "epgSwitch"
                        semanticLabel: "Actualizar la guía automáticamente"
                        checked: settings.autoRefreshEpg
                        onToggled: settings.toggleAutoRefreshEpg()
                    }
                }
                SettingsTile {
                    objectName: "refreshAllTile"
                    icon: "refresh"
                    title: "Actualizar listas y guías ahora"
                    subtitle: settings.refreshing ? "Actualizando listas y guías…" : ""
                    onTapped: settings.refreshAll()
                }
            }

            SettingsSection {
                objectName: "sectionNetwork"
                width: parent.width
                title: "Red y diagnóstico"
                SettingsRow {
                    objectName: "noSourcesRow"
                    visible: !settings.hasSources
                    title: "No hay listas que comprobar."
                }
                Repeater {
                    model: settings.sourceTests
                    delegate: SettingsTile {
                        required property int index
                        required property var sourceId
                        required property string testTitle
                        required property string testResult
                        objectName: "testTile" + index
                        icon: "wifi"
                        title: testTitle
                        subtitle: testResult
                        onTapped: settings.testSource(sourceId)
                    }
                }
            }

            SettingsSection {
                objectName: "sectionStorage"
                width: parent.width
                title: "Almacenamiento"
                SettingsRow {
                    objectName: "catalogSizeRow"
                    title: "Catálogo, guía y progreso"
                    trailing: settings.catalogSize
                }
                SettingsTile {
                    objectName: "clearImagesTile"
                    title: "Vaciar caché de imágenes en memoria"
                    trailing: settings.imageCacheSize
                    onTapped: settings.clearImageCache()
                }
            }

            SettingsSection {
                objectName: "sectionDevice"
                width: parent.width
                title: "Dispositivo"
                SettingsTile {
                    objectName: "linkTile"
                    icon: "qr"
                    title: settings.linkTitle
                    subtitle: "Añade listas desde el navegador con un código temporal."
                    onTapped: settings.openLinking()
                }
                SettingsTile {
                    objectName: "unlinkTile"
                    icon: "link_off"
                    title: settings.unlinkTitle
                    subtitle: "Borra este dispositivo del servicio de vinculación y genera claves nuevas. Tus listas locales no se tocan."
                    onTapped: settings.unlink()
                }
                SettingsRow {
                    objectName: "deviceIdRow"
                    title: "ID de dispositivo"
                    trailing: settings.deviceId
                }
                SettingsRow {
                    objectName: "pinRow"
                    title: "PIN de vinculación"
                    trailing: settings.pin
                }
            }

            SettingsSection {
                objectName: "sectionPrivacy"
                width: parent.width
                title: "Privacidad"
                SettingsRow {
                    title: "Qué se guarda en este dispositivo"
                    subtitle: "El catálogo de tus listas, favoritos, progreso y guía, en una base de datos privada de la app. Las contraseñas y direcciones con credenciales de las listas van cifradas en el almacenamiento seguro del sistema. Lumivo no envía tu catálogo ni tu historial a ningún servidor."
                }
                SettingsTile {
                    objectName: "wipeTile"
                    icon: "delete"
                    iconColor: Theme.error
                    title: "Borrar todos los datos locales"
                    titleColor: Theme.error
                    onTapped: settings.wipe()
                }
            }

            SettingsSection {
                objectName: "sectionInfo"
                width: parent.width
                title: "Información"
                SettingsRow {
                    objectName: "versionRow"
                    title: "Versión"
                    trailing: settings.version
                }
                SettingsTile {
                    objectName: "updateTile"
                    icon: "update"
                    title: "Buscar actualizaciones"
                    subtitle: "Comprueba si hay una versión nueva de Lumivo."
                    onTapped: updateDialogs.prompt.checkNow()
                }
                SettingsTile {
                    objectName: "licensesTile"
                    title: "Licencias de código abierto"
                    chevron: true
                    onTapped: settings.openLicenses()
                }
                SettingsTile {
                    objectName: "classicTile"
                    title: "Vista clásica"
                    subtitle: "Pantallas anteriores, mientras se completa la migración."
                    chevron: true
                    onTapped: page.openClassic()
                }
            }
        }
    }

    UpdateDialogs {
        id: updateDialogs
        anchors.fill: parent
        page: settings
    }
}
