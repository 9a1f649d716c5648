#pragma once
// Numbers in the current language.
#include <string>

std::string formatNumber(double value, int precision); // digits after the decimal separator
