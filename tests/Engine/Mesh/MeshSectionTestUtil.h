#pragma once
// What the MeshRender section and meshlet tests share: headless buffers that keep their CPU copy,
// the log lines of a case, and loading a section from fixture bytes.
#include "MeshTestUtil.h"

#include "File/File.h"
#include "Mesh/MeshRender.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include "MeshFixtures.h"

#include <string>
#include <vector>

namespace meshtest {

namespace mf = TG::MeshFixtures;

inline std::vector<std::string> &Logged() { static std::vector<std::string> lines; return lines; }
inline void Collect(const Str &line)
{
   std::string s;
   for(Int i = 0; i < line.length(); i++) s += char(line[i]);
   while(!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
   Logged().push_back(s);
}

inline void ForgetLines() { Logged().clear(); Logged().shrink_to_fit(); }

// Headless CPU copies, the log collected, and both report counters far from their limit; all put back.
struct MeshSection : MeshTest {
   Int savedSwitch = 0, savedReject = 0, savedMismatch = 0;
   LogHookFunc previous = nullptr;
   Str logName;
   void SetUp() override
   {
      savedSwitch = HeadlessBufferDataSwitch.exchange(1);
      savedReject = MeshletRejectReports.exchange(0);
      savedMismatch = MeshletMismatchReports.exchange(0);
      previous = LogHook.load();
      logName = GetLogName();
      SetLogName(Str());
      LogHook = Collect;
      ForgetLines();
      MeshTest::SetUp();
   }
   void TearDown() override
   {
      ForgetLines();                               // the collected lines are not the code's allocations
      MeshTest::TearDown();
      LogHook = previous;
      SetLogName(logName);
      logName.clear();
      MeshletRejectReports = savedReject;
      MeshletMismatchReports = savedMismatch;
      HeadlessBufferDataSwitch = savedSwitch;
   }
};

inline Bool Load(MeshRender &r, const mf::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return r.load(f);
}

inline mf::Bytes Save(const MeshRender &r)
{
   File f;
   f.writeMemBlocks(4096);
   EXPECT_TRUE(r.save(f));
   mf::Bytes out(size_t(f.size()));
   f.setPos(0);
   if(!out.empty()) f.get(out.data(), Int(out.size()));
   return out;
}

inline std::vector<Byte> VertexBytes(MeshRender &r)
{
   std::vector<Byte> out;
   if(const Byte *d = r.vb.lock(BUF_LOCK_READ)) { out.assign(d, d + r.vb.bytes()); r.vb.unlock(); }
   return out;
}

} // namespace meshtest
