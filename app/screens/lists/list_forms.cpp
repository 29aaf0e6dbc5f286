/*
 * Carries the state of the add and edit list dialogs from opening to submit. Opening fills the
 * fields, then begin() resets the shared state, and a single changed signal announces it all.
 * Closing keeps the serial, so a late answer fails isOpenAs() either because the form is shut or
 * because a newer opening has raised the serial.
 */
#include "screens/lists/list_forms.h"

namespace lumivo {

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

void ListForm::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

void ListForm::setErrorText(const QString& text) {
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT changed();
}

void ListForm::close() {
    if (!m_open)
        return;
    m_open = false;
    m_busy = false;
    Q_EMIT changed();
}

// Sends no signal itself; the caller emits changed() once fields and state are both set.
void ListForm::begin() {
    m_open = true;
    m_busy = false;
    m_errorText.clear();
    ++m_serial;
}

void AddListForm::openEmpty() {
    m_kind = kXtream;
    m_name.clear();
    m_server.clear();
    m_user.clear();
    m_password.clear();
    m_playlistUrl.clear();
    m_epgUrl.clear();
    m_userAgent.clear();
    m_referer.clear();
    begin();
    Q_EMIT changed();
}

void AddListForm::setKind(int kind) {
    // Any value but kM3u counts as kXtream, so 7 gives 0.
    const int next = kind == kM3u ? kM3u : kXtream;
    if (m_kind == next)
        return;
    m_kind = next;
    Q_EMIT changed();
}

void EditListForm::openFor(const Source& source) {
    m_sourceId = source.id;
    m_m3u = source.kind == SourceKind::m3u;
    m_name = source.name;
    m_epgUrl = source.epgUrl.value_or(QString());
    m_userAgent = source.userAgent.value_or(QString());
    m_referer = source.referer.value_or(QString());
    begin();
    Q_EMIT changed();
}

Source EditListForm::edited(const Source& row) const {
    Source next = row;
    // A name of blanks alone keeps the row's name, while a blank guide address clears the old one.
    next.name = trimmedOrNone(m_name).value_or(row.name);
    next.epgUrl = trimmedOrNone(m_epgUrl);
    // An Xtream list's dialog has no header fields; they still hold the old values.
    next.userAgent = trimmedOrNone(m_userAgent);
    next.referer = trimmedOrNone(m_referer);
    return next;
}

} // namespace lumivo
