#pragma once
// The patch manifest and the files fetched with it.
#include <string>

std::string sha256FileHex(const std::string &path); // of the file's content; "" when it cannot be read
