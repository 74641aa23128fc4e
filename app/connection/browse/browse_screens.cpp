#include "browse_screens.h"

#include "app_services.h"

void registerBrowseScreens(const AppServices& services) {
    (void)services;
}
