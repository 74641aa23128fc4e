#pragma once

struct AppServices;

// Account management: account editing, menu, profile, packages and payment, web page, contact.
void registerManageScreens(const AppServices& services);
