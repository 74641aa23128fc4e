#pragma once

struct AppServices;

// Connection screens: home, server list, core log, location.
void registerConnectionScreens(const AppServices& services);
