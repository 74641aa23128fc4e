#include "account_screens.h"

#include "app_services.h"

void registerAccountScreens(const AppServices& services) {
    (void)services;
}
