#pragma once

struct AppServices;

// Screens opened from home: the server list, the core log, the location.
void registerBrowseScreens(const AppServices& services);
