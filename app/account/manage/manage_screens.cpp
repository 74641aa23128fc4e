#include "account/manage/manage_screens.h"

#include <memory>

#include "account/manage/web_engine_setup.h"
#include "connection/connection_services.h"
#include "connection/refresh/update_config.h"

namespace {

QCoro::Task<bool> refreshWith(std::shared_ptr<UpdateConfig> updater, QPointer<QObject> screen,
                              bool force) {
    co_return co_await updater->update(screen, force);
}

}  // namespace

void registerManageScreens(const ConnectionServices& services) {
    prepareWebEngine();
    auto updater = std::make_shared<UpdateConfig>(services);
    registerManageScreens(ManageContext{services, [updater](QPointer<QObject> screen, bool force) {
                                            return refreshWith(updater, screen, force);
                                        }});
}
