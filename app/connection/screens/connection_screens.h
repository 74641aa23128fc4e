#pragma once

struct ConnectionServices;

// The home screen and its connect flow.
void registerConnectionScreens(const ConnectionServices& services);
