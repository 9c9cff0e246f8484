#pragma once

#include <string>

// This machine's name as the network knows it; "" when the system does not tell.
std::string GetHostName();
