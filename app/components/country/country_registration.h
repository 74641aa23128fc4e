#pragma once

// Makes the country field's and picker's state types known to QML.
void registerCountryPickerTypes();
