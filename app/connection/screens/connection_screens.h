#pragma once

struct AppServices;

// The home screen and its connect flow.
void registerConnectionScreens(const AppServices& services);
