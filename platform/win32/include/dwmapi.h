/*
 * Declares the call that sets a window attribute from a caller-sized value.
 */
#pragma once
#include <windows.h>

HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size);
