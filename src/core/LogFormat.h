#pragma once
// How values are written into log messages: floats in their shortest form that reads back as the
// same value, with ".0" for whole numbers (5.0, 0.02); integers in decimal.

#include <string>

namespace vantel {

std::string formatLogNumber(double value);
std::string formatLogNumber(float value);

}  // namespace vantel
