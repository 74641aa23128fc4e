#include "components_registration.h"

void registerComponentTypes() {}
