#pragma once
// Shared pieces of the crash library's tests: starting the test child, reading the database's
// reports and parsing envelopes.
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace crash_test {

struct ChildRun {
   int status = -1;                              // as waitpid gives it
   std::string out;                              // its standard output
};

// Runs the test child with the sanitizer's own signal handlers off, so the library's run.
ChildRun runChild(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {});

struct Item {
   nlohmann::json header;
   std::string payload;
};
struct Envelope {
   nlohmann::json header;
   std::vector<Item> items;
};
Envelope parseEnvelope(const std::string &bytes); // throws when it is not an envelope

std::vector<std::string> reportsIn(const std::string &database); // the report files, oldest first
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

} // namespace crash_test
