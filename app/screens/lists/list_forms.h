#pragma once

#include "domain/catalog.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivo {

// What both list dialogs share: whether one is open, one submit at a time, the refusal
// to show under the fields, and a serial that tells one opening from the next, so that
// the answer of a submit never lands in a dialog opened later.
class ListForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the list manager's state")
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    // The most each field takes: what such a value sensibly holds. Far longer texts
    // (pasted or typed on and on) would only be stored whole and fall behind in the
    // text layout on every key.
    enum Limit {
        NameLimit = 200,
        AddressLimit = 2048,
        CredentialLimit = 256,
        HeaderLimit = 512,
    };
    Q_ENUM(Limit)

    using QObject::QObject;

    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] quint64 serial() const { return m_serial; }
    // Open, and still the opening that `serial` was taken from.
    [[nodiscard]] bool isOpenAs(quint64 serial) const { return m_open && m_serial == serial; }

    void setBusy(bool busy);
    void setErrorText(const QString& text);
    void close();

Q_SIGNALS:
    void changed();

protected:
    // Opens afresh: not busy, no refusal, a new serial.
    void begin();

private:
    bool m_open = false;
    bool m_busy = false;
    QString m_errorText;
    quint64 m_serial = 0;
};

// The add dialog: the kind selector and the fields of both kinds, all empty at each
// opening; switching the kind keeps what was typed in the other set.
class AddListForm : public ListForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the list manager's state")
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY changed)
    Q_PROPERTY(QString server MEMBER m_server NOTIFY changed)
    Q_PROPERTY(QString user MEMBER m_user NOTIFY changed)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY changed)
    Q_PROPERTY(QString playlistUrl MEMBER m_playlistUrl NOTIFY changed)
    Q_PROPERTY(QString epgUrl MEMBER m_epgUrl NOTIFY changed)
    Q_PROPERTY(QString userAgent MEMBER m_userAgent NOTIFY changed)
    Q_PROPERTY(QString referer MEMBER m_referer NOTIFY changed)

public:
    static constexpr int kXtream = 0;
    static constexpr int kM3u = 1;

    using ListForm::ListForm;

    void openEmpty();

    [[nodiscard]] int kind() const { return m_kind; }
    void setKind(int kind);

    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const QString& server() const { return m_server; }
    [[nodiscard]] const QString& user() const { return m_user; }
    [[nodiscard]] const QString& password() const { return m_password; }
    [[nodiscard]] const QString& playlistUrl() const { return m_playlistUrl; }
    [[nodiscard]] const QString& epgUrl() const { return m_epgUrl; }
    [[nodiscard]] const QString& userAgent() const { return m_userAgent; }
    [[nodiscard]] const QString& referer() const { return m_referer; }

private:
    int m_kind = kXtream;
    QString m_name;
    QString m_server;
    QString m_user;
    QString m_password;
    QString m_playlistUrl;
    QString m_epgUrl;
    QString m_userAgent;
    QString m_referer;
};

// The edit dialog of one list, its fields filled from the list's row.
class EditListForm : public ListForm {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the list manager's state")
    Q_PROPERTY(bool m3u READ m3u NOTIFY changed)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY changed)
    Q_PROPERTY(QString epgUrl MEMBER m_epgUrl NOTIFY changed)
    Q_PROPERTY(QString userAgent MEMBER m_userAgent NOTIFY changed)
    Q_PROPERTY(QString referer MEMBER m_referer NOTIFY changed)

public:
    using ListForm::ListForm;

    void openFor(const Source& source);

    [[nodiscard]] qint64 sourceId() const { return m_sourceId; }
    [[nodiscard]] bool m3u() const { return m_m3u; }

    // The row to write: id, kind and address as they were, the name trimmed (the old
    // one when left empty), guide, User-Agent and Referer trimmed and none when empty.
    [[nodiscard]] Source edited(const Source& row) const;

private:
    qint64 m_sourceId = 0;
    bool m_m3u = false;
    QString m_name;
    QString m_epgUrl;
    QString m_userAgent;
    QString m_referer;
};

// The trimmed text, none when that is empty.
[[nodiscard]] std::optional<QString> trimmedOrNone(const QString& text);

} // namespace lumivo
