#include "manage_screens.h"

#include <memory>

#include "app_services.h"
#include "update_config.h"
#include "web_engine_setup.h"

namespace {

QCoro::Task<bool> refreshWith(std::shared_ptr<UpdateConfig> updater, QPointer<QObject> screen,
                              bool force) {
    co_return co_await updater->update(screen, force);
}

}  // namespace

void registerManageScreens(const AppServices& services) {
    prepareWebEngine();
    auto updater = std::make_shared<UpdateConfig>(services);
    registerManageScreens(ManageContext{services, [updater](QPointer<QObject> screen, bool force) {
                                            return refreshWith(updater, screen, force);
                                        }});
}
