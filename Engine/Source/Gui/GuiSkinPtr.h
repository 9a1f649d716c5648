#pragma once
// One counted reference into the "Gui Skin" cache, apart from the skin itself so that the GUI
// manager can hold one without pulling in every member type.
#include "Misc/Base.h"

namespace TG {

struct GuiSkin;
struct UID;

struct GuiSkinPtr {
   GuiSkinPtr() = default;
   GuiSkinPtr(const GuiSkinPtr &p);
  ~GuiSkinPtr() { clear(); }
   GuiSkinPtr &operator=(const GuiSkinPtr &p); // through Cache::incDecRef when the two differ

   GuiSkinPtr &clear    ();
   GuiSkinPtr &require  (CChar *name, CChar *path = nullptr); // an empty name gives none
   GuiSkinPtr &requireId(const UID &id, CChar *path = nullptr); // the zero id only drops the held skin
   GuiSkinPtr &getId    (const UID &id, CChar *path = nullptr); // the same, but a missing file (or a placeholder kept for one) gives none

   Bool     is        ()const { return _elm != nullptr; }
   explicit operator Bool()const { return is(); }
   GuiSkin *get       ()const { return _elm; }
   GuiSkin *operator->()const { return _elm; }
   GuiSkin &operator* ()const { return *_elm; }
   Bool operator==(const GuiSkinPtr &p)const { return _elm == p._elm; }

private:
   void replace(Ptr counted);              // a counted element in place of the held one

   GuiSkin *_elm = nullptr;                // the skin is the first member of its cache element
};

} // namespace TG
