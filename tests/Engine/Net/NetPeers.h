#pragma once
// Local peers of the network tests: a test certificate authority made with the openssl command
// line, and the scripted HTTP server of tools/scripted-http playing byte-exact answers.
#include "Engine/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace NetPeers {

inline bool Run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A certificate authority and a server certificate for "localhost" it signed, for this run only.
struct TestAuthority {
   TG::Fixture::TempFolder folder;
   std::string         ca = folder / "ca.pem", cert = folder / "server.pem", key = folder / "server.key";
   bool                made = false;

   TestAuthority()
   {
      const std::string in = "cd '" + folder.path.string() + "' && ";
      std::ofstream(folder / "server.ext") << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n";
      made = Run(in + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=TG Test CA'")
          && Run(in + "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr -subj /CN=localhost")
          && Run(in + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.pem");
   }
};

inline std::string SourceRoot() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().string(); }

// tools/scripted-http/serve.py with a script of JSON connections; ends with the object.
struct ScriptServer {
   TG::Fixture::TempFolder folder;
   pid_t pid   = -1;
   int   input = -1, output = -1;
   int   port  = 0;

   // script: the JSON text; bind: "127.0.0.1" or "::1"; cert and key: TLS when given.
   ScriptServer(const std::string &script, const std::string &bind = "127.0.0.1", const std::string &cert = "", const std::string &key = "")
   {
      const std::string scriptFile = folder / "script.json";
      std::ofstream(scriptFile) << script;
      int in[2], out[2];
      if(pipe(in) || pipe(out)) return;
      const std::string serve = SourceRoot() + "/tools/scripted-http/serve.py", record = folder.path.string();
      pid = fork();
      if(pid == 0)
      {
         dup2(in[0], 0);
         dup2(out[1], 1);
         close(in[1]);
         close(out[0]);
         if(cert.empty()) execlp("python3", "python3", serve.c_str(), "--bind", bind.c_str(), "--script", scriptFile.c_str(), "--record", record.c_str(), nullptr);
         else execlp("python3", "python3", serve.c_str(), "--bind", bind.c_str(), "--script", scriptFile.c_str(), "--record", record.c_str(), "--tls", cert.c_str(), key.c_str(), nullptr);
         _exit(127);
      }
      close(in[0]);
      close(out[1]);
      input = in[1];
      output = out[0];
      if(pid > 0) port = ReadPort();
   }
  ~ScriptServer()
   {
      if(input >= 0) close(input);
      if(pid > 0) { kill(pid, SIGTERM); waitpid(pid, nullptr, 0); }
      if(output >= 0) close(output);
   }

   int ReadPort()const
   {
      std::string text;
      for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;)
      {
         pollfd p{output, POLLIN, 0};
         if(poll(&p, 1, 100) <= 0) continue;
         char chunk[64];
         const ssize_t n = read(output, chunk, sizeof(chunk));
         if(n <= 0) return 0;
         text.append(chunk, std::size_t(n));
         if(text.find('\n') != std::string::npos) return text.rfind("PORT ", 0) == 0 ? std::atoi(text.c_str() + 5) : 0;
      }
      return 0;
   }

   // The bytes connection i sent, empty when it sent none.
   std::string request(int i)const
   {
      std::ifstream f(folder / ("conn-" + std::to_string(i) + ".bin"), std::ios::binary);
      std::stringstream s;
      s << f.rdbuf();
      return s.str();
   }
};

} // namespace NetPeers
