#pragma once

struct ConnectionServices;

// Start-up screens: splash, onboarding slides, the sign-in/sign-up choice; the configuration
// refresh and the status report.
void registerBootstrapScreens(const ConnectionServices& services);
