#pragma once

#include "screens/lists/library_cards.h"
#include "screens/lists/list_forms.h"
#include "ui/page_state.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace lumivo {

class CatalogService;

// The list manager ("Mis listas"): the cards of the catalog's lists with their counts,
// guide and refresh state, the card that imports the signed-in account's own server,
// and the add, edit, refresh and delete of lists. Every rule on the input belongs to
// the catalog service; this state collects the fields, calls it and turns its answers
// into texts. The cards are read again from the catalog on every change notification.
class LibraryState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        QVariantMap accountData READ accountData WRITE setAccountData NOTIFY accountDataChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY readyChanged)
    Q_PROPERTY(bool showImportCard READ showImportCard NOTIFY cardsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY cardsChanged)
    Q_PROPERTY(LibraryCardModel* cards READ cards CONSTANT)
    Q_PROPERTY(AddListForm* addForm READ addForm CONSTANT)
    Q_PROPERTY(EditListForm* editForm READ editForm CONSTANT)
    // The build names an account server, through which lists arrive from the web.
    Q_PROPERTY(bool linkingConfigured READ linkingConfigured CONSTANT)

public:
    explicit LibraryState(QObject* parent = nullptr);
    ~LibraryState() override;

    [[nodiscard]] QVariantMap accountData() const { return m_accountData; }
    void setAccountData(const QVariantMap& data);
    [[nodiscard]] bool ready() const { return m_service != nullptr; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool showImportCard() const { return m_showImportCard; }
    [[nodiscard]] bool empty() const { return m_cards.count() == 0; }
    [[nodiscard]] LibraryCardModel* cards() { return &m_cards; }
    [[nodiscard]] AddListForm* addForm() { return &m_addForm; }
    [[nodiscard]] EditListForm* editForm() { return &m_editForm; }
    [[nodiscard]] static bool linkingConfigured();
    [[nodiscard]] bool isDeleting(qint64 sourceId) const { return m_deleting.contains(sourceId); }

    // Opens the catalog; the page calls it once it is shown.
    Q_INVOKABLE void start();

    Q_INVOKABLE void openAdd();
    Q_INVOKABLE void cancelAdd();
    Q_INVOKABLE void submitAdd();
    Q_INVOKABLE void openEdit(qint64 sourceId);
    Q_INVOKABLE void cancelEdit();
    Q_INVOKABLE void saveEdit();
    Q_INVOKABLE void refreshList(qint64 sourceId);
    Q_INVOKABLE void deleteList(qint64 sourceId);
    Q_INVOKABLE void importAccount();
    Q_INVOKABLE void openLinking();

    // Reads the lists again; runs on every notification of the catalog service.
    void rebuild();

    // The running work of the buttons, for tests that wait on it.
    QCoro::Task<> submitAddTask();
    QCoro::Task<> saveEditTask();
    QCoro::Task<> refreshTask(qint64 sourceId);
    QCoro::Task<> deleteTask(qint64 sourceId);
    QCoro::Task<> importAccountTask();

Q_SIGNALS:
    void accountDataChanged();
    void readyChanged();
    void cardsChanged();

protected:
    void onClosed() override;

private:
    void stopListening();

    QVariantMap m_accountData;
    QPointer<CatalogService> m_service;
    qint64 m_listener = 0;
    QString m_errorText;
    bool m_showImportCard = false;
    LibraryCardModel m_cards;
    AddListForm m_addForm;
    EditListForm m_editForm;
    // Lists whose delete is under way.
    QSet<qint64> m_deleting;
};

} // namespace lumivo
