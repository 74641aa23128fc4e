#pragma once

struct ConnectionServices;

// Screens opened from home: the server list, the core log, the location.
void registerBrowseScreens(const ConnectionServices& services);
