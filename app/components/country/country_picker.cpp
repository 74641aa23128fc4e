/*
 * Keeps the selected country of a one-line field and runs the dialog that changes it, one dialog
 * at a time. A tapped row goes from the dialog through its callback into the field's select(),
 * which informs the owner; the dialog's finished signal then makes the field drop it. Countries
 * travel as pointers into the shared table, so its rows must stay in place.
 */
#include "components/country/country_picker.h"

#include <QVariantMap>

namespace {

std::vector<const Country*> fullTable() {
    std::vector<const Country*> rows;
    // Bound by reference, because the address of a loop copy would dangle.
    for (const Country& row : countries::table())
        rows.push_back(&row);
    return rows;
}

}  // namespace

QVariantList countryRows(const std::vector<const Country*>& rows) {
    QVariantList list;
    list.reserve(qsizetype(rows.size()));
    for (const Country* row : rows)
        list.append(QVariantMap{{QStringLiteral("name"), row->qName()},
                                {QStringLiteral("code"), row->qCode()},
                                {QStringLiteral("dialCode"), row->qDialCode()},
                                {QStringLiteral("flag"), row->flagFile()}});
    return list;
}

CountryPickerDialogState::CountryPickerDialogState(const Country& selected,
                                                   std::vector<const Country*> offered,
                                                   Selected onSelected, QObject* parent)
    : QObject(parent),
      m_selected(&selected),
      m_filtered(std::move(offered)),
      m_onSelected(std::move(onSelected)) {}

// Text and rows are both replaced before the one signal that serves both properties.
void CountryPickerDialogState::search(const QString& text) {
    m_searchText = text;
    m_filtered = countries::search(text);
    emit filteredChanged();
}

void CountryPickerDialogState::choose(int row) {
    if (row < 0 || row >= int(m_filtered.size()))
        return;
    // The index counts in the list as last filtered, not in the full table.
    m_selected = m_filtered[size_t(row)];
    emit selectedChanged();
    if (m_onSelected)
        m_onSelected(*m_selected);
    emit finished();
}

IntlCountryFieldState::IntlCountryFieldState(const QString& initialCode, Changed onChanged,
                                             QObject* parent)
    : QObject(parent),
      m_selected(&countries::byCodeOrFirst(initialCode)),
      m_offered(fullTable()),
      m_onChanged(std::move(onChanged)) {
    // Runs inside the constructor, so the callback can't yet use the owner's pointer to this
    // field.
    if (m_onChanged)
        m_onChanged(*m_selected);
}

void IntlCountryFieldState::select(const Country& country) {
    m_selected = &country;
    if (m_onChanged)
        m_onChanged(country);
    emit countryChanged();
}

void IntlCountryFieldState::openPicker() {
    if (m_dialog)
        return;
    m_offered = fullTable();
    // As a child of the field, the dialog can't outlive the `this` its callback captures.
    m_dialog = new CountryPickerDialogState(
        *m_selected, m_offered, [this](const Country& country) { select(country); }, this);
    connect(m_dialog, &CountryPickerDialogState::finished, this,
            &IntlCountryFieldState::pickerClosed);
    emit dialogChanged();
}

void IntlCountryFieldState::pickerClosed() {
    // A second close request for the same dialog ends here.
    if (!m_dialog)
        return;
    // The view may still be reading the dialog's list in this turn.
    m_dialog->deleteLater();
    m_dialog = nullptr;
    emit dialogChanged();
}
