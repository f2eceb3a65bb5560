// Starting the system's own programs safely: by their full path in the system folder, hidden.
#pragma once

#include <windows.h>

#include <string>

// Starts a program of the system folder, hidden and without a console window, in the temporary folder (the
// system folder when that is unknown), so that neither a folder being removed is held open nor a program
// lying in the current folder answers to a name the command looks up; or in the current folder given,
// when the command needs one. Answers the process handle, to be closed by the caller, or null with *error
// set when given.
HANDLE startSystemProgram(const wchar_t* exeName, const std::wstring& commandLine, DWORD* error = nullptr,
                          const std::wstring& currentFolder = {});
