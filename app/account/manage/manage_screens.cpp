/*
 * Readies the embedded browser first, then registers the screens over the given services.
 */
#include "account/manage/manage_screens.h"

#include "account/manage/web_engine_setup.h"
#include "connection/connection_services.h"

void registerManageScreens(const ConnectionServices& services) {
    prepareWebEngine();
    registerManageScreens(ManageContext{services});
}
