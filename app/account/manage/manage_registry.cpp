/*
 * Connects the account management screens to the navigator. Each registration pairs a QML view
 * with a function that builds the screen's state from the shared context and the navigation
 * arguments. Small templates cover the common constructor shapes, and the web view has its own
 * lambda.
 */
#include <QUrl>

#include "account/manage/contact_state.h"
#include "account/manage/edit_account_state.h"
#include "account/manage/manage_screens.h"
#include "account/manage/menu_state.h"
#include "account/manage/package_state.h"
#include "account/manage/profile_state.h"
#include "account/manage/web_view_state.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

namespace {

// Registers screen `name` (view `name`.qml) whose state `make(context, arguments)` builds.
template <typename Make>
void add(const ManageContext& context, const QString& name, Make make) {
    // `name` is both the screen's identifier and its QML file name, so the two must stay equal.
    // The context and `make` are copied into the factory, which runs after add() has returned.
    context.services.navigator.registerScreen(
        name, QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Account/Manage/%1.qml").arg(name)),
        [context, make](const QVariantMap& arguments) { return make(context, arguments); });
}

template <typename State>
State* plain(const ManageContext& context, const QVariantMap&) {
    return new State(context);
}

// For states that take a page key; a missing argument becomes empty text.
template <typename State>
State* withPageKey(const ManageContext& context, const QVariantMap& arguments) {
    return new State(context, arguments.value(screenarg::PageKey).toString());
}

}  // namespace

void registerManageScreens(const ManageContext& context) {
    add(context, screen::EditAccount, plain<EditAccountState>);
    add(context, screen::Menu, plain<MenuState>);
    add(context, screen::Profile, withPageKey<ProfileState>);
    add(context, screen::Package, withPageKey<PackageState>);
    // This state takes the whole argument map, which neither template passes on.
    add(context, screen::WebView,
        [](const ManageContext& c, const QVariantMap& page) { return new WebViewState(c, page); });
    add(context, screen::Contact, plain<ContactState>);
}
