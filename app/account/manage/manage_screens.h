#pragma once

#include "account/manage/manage_context.h"

struct ConnectionServices;

// Account management: account editing, menu, profile, packages and payment, web page, contact.
// "Package" and "Profile" take the page key they return to (`screenarg::PageKey`), "WebView" its
// page; the embedded browser is prepared first.
void registerManageScreens(const ConnectionServices& services);

// The same without preparing the embedded browser (tests).
void registerManageScreens(const ManageContext& context);
