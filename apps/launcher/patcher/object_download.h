#pragma once
// Patch objects: their digests.
#include <cstddef>
#include <string>

std::string sha256Hex  (const void *data, std::size_t size); // 64 lower-case hex digits; "" when hashing fails
std::string digestToHex(const unsigned char digest[32]);
