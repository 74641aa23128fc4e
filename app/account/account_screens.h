#pragma once

struct AppServices;

// Account screens: sign-in, sign-up, recovery, account editing, menu, profile, packages, web page,
// contact.
void registerAccountScreens(const AppServices& services);
