#pragma once

#include "screens/classic/account_map.h"
#include "screens/classic/channel_tile_model.h"
#include "ui/page_state.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace lumivo {

// The live channels of one category of the account's Xtream server as a grid of logo
// tiles: read straight from the server (no catalog), without the channels the user hid,
// filtered by name or number, with favourites and hiding kept in the user preferences.
// A tile plays full screen with the channels on screen as the zap list.
class LiveChannelsState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // The opener's account map: its AccountMap itself, or a plain map of its own.
    Q_PROPERTY(AccountMap* account READ account WRITE setAccount NOTIFY inputChanged)
    Q_PROPERTY(QVariantMap accountData READ accountData WRITE setAccountData NOTIFY inputChanged)
    Q_PROPERTY(QString categoryId READ categoryId WRITE setCategoryId NOTIFY inputChanged)
    Q_PROPERTY(QString categoryName READ categoryName WRITE setCategoryName NOTIFY inputChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY loadingChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchingChanged)
    // The channels on screen.
    Q_PROPERTY(ChannelTileModel* channels READ channels CONSTANT)
    // "N Canales" over the grid.
    Q_PROPERTY(QString countText READ countText NOTIFY shownChanged)

public:
    static inline const QString kDefaultName = QStringLiteral("Canal");
    static inline const QString kNetworkText =
        QStringLiteral("No hemos podido conectar con tu servidor IPTV. Revisa que esté online o "
                       "prueba otro servidor de tu lista.");
    static inline const QString kHiddenText = QStringLiteral("Canal ocultado");
    static inline const QString kRestoredText = QStringLiteral("Todos los canales restaurados");

    explicit LiveChannelsState(QObject* parent = nullptr);
    ~LiveChannelsState() override;

    [[nodiscard]] AccountMap* account() const { return m_account; }
    void setAccount(AccountMap* account);
    [[nodiscard]] const QVariantMap& accountData() const { return m_accountData; }
    void setAccountData(const QVariantMap& data);
    [[nodiscard]] const QString& categoryId() const { return m_categoryId; }
    void setCategoryId(const QString& id);
    [[nodiscard]] const QString& categoryName() const { return m_categoryName; }
    void setCategoryName(const QString& name);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const QString& errorText() const { return m_errorText; }
    [[nodiscard]] bool searching() const { return m_searching; }
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    [[nodiscard]] ChannelTileModel* channels() const { return m_shown; }
    [[nodiscard]] QString countText() const;
    [[nodiscard]] const QList<ChannelTile>& allChannels() const { return m_all; }
    [[nodiscard]] const QSet<QString>& favoriteIds() const { return m_favoriteIds; }
    [[nodiscard]] const QStringList& hiddenIds() const { return m_hiddenIds; }
    [[nodiscard]] const QString& server() const { return m_server; }

    // The first load; the page calls it once it is complete.
    Q_INVOKABLE void start();
    // The search field's text changed.
    Q_INVOKABLE void setSearchText(const QString& text);
    // The search field opens, or closes and shows every channel again.
    Q_INVOKABLE void toggleSearch();
    // Of the shown channel at `row`.
    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void toggleFavorite(int row);
    Q_INVOKABLE void hideChannel(int row);
    // Every hidden channel of every category comes back, and the grid loads again.
    Q_INVOKABLE void restoreChannels();

    // The channels whose lower-case name or number contains `query` (in lower case), in
    // order; every channel for an empty query.
    [[nodiscard]] static QList<ChannelTile> filter(const QList<ChannelTile>& channels,
                                                   const QString& query);
    // The text shown for refused credentials, naming the account web site.
    [[nodiscard]] static QString authText();

Q_SIGNALS:
    void inputChanged();
    void loadingChanged();
    void searchingChanged();
    void shownChanged();
    // A hidden channel left the grid from `row` (the focus goes to the tile now there).
    void channelHidden(int row);

private:
    QCoro::Task<> loadData();
    QCoro::Task<> toggleFavoriteOf(ChannelTile channel);
    QCoro::Task<> hide(QString id);
    QCoro::Task<> restore();
    void setLoading(bool loading, QString error);
    void showChannels(QList<ChannelTile> rows);
    [[nodiscard]] QVariantMap sourceMap() const;

    QPointer<AccountMap> m_account;
    QVariantMap m_accountData;
    QString m_categoryId;
    QString m_categoryName;

    QVariantMap m_normalized;
    QString m_server;
    QString m_user;
    QString m_pass;

    QList<ChannelTile> m_all;
    ChannelTileModel* m_shown;
    QSet<QString> m_favoriteIds;
    QStringList m_hiddenIds;
    bool m_loading = true;
    QString m_errorText;
    bool m_searching = false;
    QString m_searchText;
    bool m_started = false;
};

} // namespace lumivo
