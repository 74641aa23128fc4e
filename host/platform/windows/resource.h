#pragma once

// The program's icon group, also used for its windows.
#define IDI_APP_ICON 101
