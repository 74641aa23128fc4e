#include "connection_screens.h"

#include "app_services.h"

void registerConnectionScreens(const AppServices& services) {
    (void)services;
}
