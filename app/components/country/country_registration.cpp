/*
 * Registers the country field's and picker's state classes as uncreatable: QML can use their
 * properties and methods, but creating one there fails with the given message.
 */
#include "components/country/country_registration.h"

#include <QQmlEngine>

#include "components/country/country_picker.h"

void registerCountryPickerTypes() {
    qmlRegisterUncreatableType<IntlCountryFieldState>("Tovren", 1, 0, "IntlCountryFieldState",
                                                      "made by its screen");
    qmlRegisterUncreatableType<CountryPickerDialogState>("Tovren", 1, 0, "CountryPickerDialogState",
                                                         "made by the country field");
}
