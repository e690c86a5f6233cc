// Numbers of the program's resources, shared by the .rc file and the shell.
#pragma once

#define IDS_APP_TITLE 103
#define IDS_WINDOW_CLASS 109
#define IDM_MAIN_MENU 109
#define IDD_ABOUT_BOX 103
#define IDI_MORVANE 107
#define IDI_MORVANE_SMALL 108
#define IDM_ABOUT 104
#define IDM_EXIT 105
