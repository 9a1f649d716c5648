/*
 * Reports each listing as failed and moves files with the C library's rename.
 */
#include "feed/feed_files.h"

#include <cstdio>

bool listFiles(const std::string &, std::vector<std::string> &) { return false; }
bool replaceFile(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }
