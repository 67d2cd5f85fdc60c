/*
 * Declares COM setup and teardown for a thread, with two threading modes.
 */
#pragma once
#include <windows.h>

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
