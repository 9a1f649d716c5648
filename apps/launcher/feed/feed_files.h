#pragma once
// Files by UTF-8 path for the feed and the patcher: listing a folder and moving a file over another.
#include <string>
#include <vector>

bool listFiles  (const std::string &folder, std::vector<std::string> &names); // appends the names of entries that are not folders; false, nothing appended, when it cannot be listed
bool replaceFile(const std::string &from, const std::string &to);              // replaces to; across file systems a copy renamed into place; false leaves to as it was
