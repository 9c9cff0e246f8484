#pragma once

#include <windows.h>

#include <string>

// A string of the module's string table; "" when it has none with that id.
std::string LoadResourceString(HINSTANCE hInstance, UINT nId);
// The text before the first newline: a prompt without its tooltip name, a title.
std::string FirstLine(const std::string& strText);
