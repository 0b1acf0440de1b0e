// Resource ids of the plug-in module.
#pragma once

#define IDD_CONFIG_DIALOG 101
#define IDC_LISTEN_PORT 1000
#define IDC_LISTEN_PORT2 1001

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
