// What the library knows of the Pakrel2 application: the names of its main window class, its
// registration, its per-user keys, its folders and its out-basket file.
#ifndef CHKPK2_FOOTPRINT_H
#define CHKPK2_FOOTPRINT_H

// Window class of the main window that every running copy has; it ends on WM_CLOSE.
#define PK2_WINDOW_CLASS "pkctl_frame"

// The application's own file, the name it registers under App Paths: a process of this name
// is a running copy wherever it runs, with or without a main window the library can reach.
#define PK2_IMAGE_NAME L"Pakrel232.exe"

// The application's registration and its value naming the folder: under HKEY_LOCAL_MACHINE,
// in either registry view of 64-bit Windows, or under HKEY_CURRENT_USER for an installation
// made for one user.
#define PK2_APP_PATHS_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pakrel232.exe"
#define PK2_APP_PATH_VALUE L"Path"

// Under HKEY_CURRENT_USER: one key per user account set up for the current Windows user,
// this prefix followed by the user's name.
#define PK2_USER_KEY_FORMAT "Software\\Morvex\\Pakrel2\\%s"

// Name of the folder under the application folder that holds one folder per user, as the
// application spells it. Folder names match without regard to case, so it finds "USERS" too.
#define PK2_USERS_FOLDER "Users"

// A user's out-basket file, after the user's folder; only its existence is tested.
#define PK2_OUTBASKET_TAIL L"\\OUTBASKT.TXT"

#endif
