// windows.h for the Win32 backend and its tests. It declares, under the same names, the calls that
// the layer gives the program (GetLocalTime, Beep, GetCurrentDirectoryA, sndPlaySoundA, SYSTEMTIME,
// MAX_PATH, SND_SYNC): here Windows' own are renamed, so that a file can include both it and the
// layer's SystemCalls.h. Win32System.cpp reaches the real GetLocalTime by looking it up.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif

#define SYSTEMTIME WindowsSYSTEMTIME
#define GetLocalTime WindowsGetLocalTime
#define Beep WindowsBeep
#define GetCurrentDirectoryA WindowsGetCurrentDirectoryA
#define sndPlaySoundA WindowsSndPlaySoundA
#include <windows.h>
#include <mmsystem.h>
#undef SYSTEMTIME
#undef GetLocalTime
#undef Beep
#undef GetCurrentDirectoryA
#undef sndPlaySoundA
#undef MAX_PATH
#undef SND_SYNC

#include <string>

// UTF-8, the program's text, and UTF-16, the Windows calls'.
inline std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

inline std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}
