#pragma once
// The local test peers' addresses and settings: the environment file the peers' checks name in
// VNH_PEERS_ENV (KEY=value lines, values optionally in double quotes). Empty without it.
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

inline std::map<std::string, std::string> ReadPeersEnv()
{
   std::map<std::string, std::string> env;
   const char *file = std::getenv("VNH_PEERS_ENV");
   std::ifstream in(file ? file : "");
   for(std::string line; std::getline(in, line);)
   {
      const size_t eq = line.find('=');
      if(line.empty() || line[0] == '#' || eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      if(value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      env[line.substr(0, eq)] = value;
   }
   return env;
}
