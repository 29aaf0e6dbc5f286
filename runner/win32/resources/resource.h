#pragma once

// The application icon; the window class shows it.
#define IDI_APP_ICON 101
