#pragma once

struct ConnectionServices;

// Account screens: sign-in, sign-up, recovery, account editing, menu, profile, packages, web page,
// contact.
void registerAccountScreens(const ConnectionServices& services);
