#include "account/manage/manage_context.h"

#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"

std::optional<configdoc::Json> ManageContext::document() const {
    return configdoc::read(services.store);
}

QString ManageContext::tr(const char* key) const {
    return services.localization.translate(QString::fromUtf8(key));
}

namespace {

// A free coroutine holding its own copy of the refresh: the caller may be gone before it ends.
QCoro::Task<void> refreshDetached(RefreshFn refresh, QPointer<QObject> screen, bool force) {
    co_await refresh(screen, force);
}

}  // namespace

void startRefresh(RefreshFn refresh, QPointer<QObject> screen, bool force) {
    if (refresh)
        fireAndForget(refreshDetached(std::move(refresh), screen, force), "configuration refresh");
}
