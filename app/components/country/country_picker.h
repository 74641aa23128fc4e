#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

#include "components/country/country_table.h"

// {name, code, dialCode, flag} for each row, as the views list them.
QVariantList countryRows(const std::vector<const Country*>& rows);

// The searchable list of the country picker. It filters its own copy of the table and hands a
// tapped row to its owner, then asks to be closed.
class CountryPickerDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the country field")
    Q_PROPERTY(QVariantList filteredCountries READ filteredCountryRows NOTIFY filteredChanged)
    Q_PROPERTY(QString selectedCode READ selectedCode NOTIFY selectedChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY filteredChanged)

public:
    using Selected = std::function<void(const Country&)>;

    CountryPickerDialogState(const Country& selected, std::vector<const Country*> offered,
                             Selected onSelected, QObject* parent = nullptr);

    const std::vector<const Country*>& filteredCountries() const { return m_filtered; }
    QVariantList filteredCountryRows() const { return countryRows(m_filtered); }
    QString selectedCode() const { return m_selected->qCode(); }
    QString searchText() const { return m_searchText; }

    // Rebuilds the list from the full table for the new search text.
    Q_INVOKABLE void search(const QString& text);
    // A row of the current list was tapped; rows outside the list are ignored.
    Q_INVOKABLE void choose(int row);

signals:
    void filteredChanged();
    void selectedChanged();
    // The dialog is done (a row was chosen).
    void finished();

private:
    const Country* m_selected;
    std::vector<const Country*> m_filtered;
    QString m_searchText;
    Selected m_onSelected;
};

// The one-line country field: shows the selected country and opens the picker when tapped. Its
// owner hears about the selected country at creation and after every choice.
class IntlCountryFieldState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(QString code READ code NOTIFY countryChanged)
    Q_PROPERTY(QString name READ name NOTIFY countryChanged)
    Q_PROPERTY(QString flag READ flag NOTIFY countryChanged)
    Q_PROPERTY(CountryPickerDialogState* dialog READ dialog NOTIFY dialogChanged)

public:
    using Changed = std::function<void(const Country&)>;

    IntlCountryFieldState(const QString& initialCode, Changed onChanged, QObject* parent = nullptr);

    const Country& selected() const { return *m_selected; }
    QString code() const { return m_selected->qCode(); }
    QString name() const { return m_selected->qName(); }
    QString flag() const { return m_selected->flagFile(); }
    // The rows offered to the picker; every opening starts again from the full table.
    const std::vector<const Country*>& offeredCountries() const { return m_offered; }
    // The open picker, or null.
    CountryPickerDialogState* dialog() const { return m_dialog; }

    Q_INVOKABLE void openPicker();
    // The picker went away (a choice, a tap beside it, the back request).
    Q_INVOKABLE void pickerClosed();

signals:
    void countryChanged();
    void dialogChanged();

private:
    void select(const Country& country);

    const Country* m_selected;
    std::vector<const Country*> m_offered;
    Changed m_onChanged;
    QPointer<CountryPickerDialogState> m_dialog;
};
