#pragma once
// <windows.h> for the Win32 backends. The seams use plain names such as
// MessageBox or LoadString, which the system headers turn into macros; those
// macros are removed here and the ANSI functions are called by their full names.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which they need.
#include <commctrl.h>
#include <commdlg.h>

#undef MessageBox
#undef LoadString
#undef LoadIcon
#undef LoadBitmap
#undef FindFirstFile
#undef DeleteFile
