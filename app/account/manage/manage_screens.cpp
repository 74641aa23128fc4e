#include "manage_screens.h"

#include "app_services.h"

void registerManageScreens(const AppServices& services) {
    (void)services;
}
