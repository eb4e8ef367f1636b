// Every message box of the programs goes through ShowMessageBox, so that a
// program that must never wait on a box (a test, an unattended run) can
// answer them all in one place.
#pragma once

#include <windows.h>

// Answers a box instead of showing it: gets what MessageBoxA would get and
// returns the button the box would have returned.
typedef int (*TMessageBoxHandler)(HWND hOwner, const char* text, const char* caption, UINT type);

// MessageBoxA, or the installed handler when there is one.
int ShowMessageBox(HWND hOwner, const char* text, const char* caption, UINT type);

// Installs a handler (null: show real boxes again) and returns the one it replaces.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);
