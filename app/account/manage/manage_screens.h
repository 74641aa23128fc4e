#pragma once

#include "account/manage/manage_context.h"

struct ConnectionServices;

// Account management: account editing, menu, profile, packages and payment, web page, contact.
// Screens that take a page key or a page read it from their state's properties once opened:
// `navigator.currentState()->setProperty("pageKey", "Home")` for "Package" and "Profile".
void registerManageScreens(const ConnectionServices& services);

// The same with the refresh given by the caller (tests).
void registerManageScreens(const ManageContext& context);
