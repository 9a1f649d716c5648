/*
 * Keeps a material's values and its library object in step, and fills both from a file. A load
 * starts from reset, which creates the library object where it can and sets neutral values, so a
 * later failure can fall back to them. Surface values reach the library object through its setters
 * only when the field changes; without the SDK the same code works on the fields alone.
 */
#include "Physics/PhysMtrl.h"

#include "File/File.h"
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include <cstring>

namespace TG {
namespace {

using physx::PxCombineMode;

// Indexed by PHYS_MTRL_MODE, so the order has to follow that enum: 2, MODE_MIN, picks eMIN.
constexpr PxCombineMode::Enum LibraryMode[PHYS_MTRL_MODE_NUM] = {
   PxCombineMode::eAVERAGE, PxCombineMode::eMULTIPLY, PxCombineMode::eMIN, PxCombineMode::eMAX,
};

Flt GetFlt(File &f)
{
   const UInt bits = f.getUInt();
   Flt v;
   std::memcpy(&v, &bits, sizeof(v));
   return v;
}

// The larger of the value and 0; a NaN gives 0.
Flt NotNegative(Flt v) { return v > 0 ? v : 0; }

} // namespace

PhysMtrl &PhysMtrl::reset()
{
   if(!pxMaterial)
   {
      WriteLock guard(Physics.lock);
      // Tested again under the lock: another thread may have created the object meanwhile, and a
      // second one would overwrite and leak it.
      if(!pxMaterial && Physx.physics)
         if((pxMaterial = Physx.physics->createMaterial(0, 0, 0))) pxMaterial->userData = this;
   }
   // The library object is created with zeros, so a field already at 0 agrees with it and needs no
   // setter call.
   if(bounciness     ) { bounciness      = 0; if(pxMaterial) pxMaterial->setRestitution    (0); }
   if(frictionStatic ) { frictionStatic  = 0; if(pxMaterial) pxMaterial->setStaticFriction (0); }
   if(frictionDynamic) { frictionDynamic = 0; if(pxMaterial) pxMaterial->setDynamicFriction(0); }
   if(pxMaterial)
   {
      pxMaterial->setRestitutionCombineMode(PxCombineMode::eAVERAGE);
      pxMaterial->setFrictionCombineMode   (PxCombineMode::eAVERAGE);
   }
   density        = 1;
   dampingLinear  = 0.05f;
   dampingAngular = 0.05f;
   return *this;
}

// The second guard form: materials also go from static destructors, after the lock may be gone.
void PhysMtrl::del()
{
   if(!pxMaterial) return;
   WriteLock guard(Physics.lock, true);
   if(pxMaterial && Physx.physics)
   {
      pxMaterial->userData = nullptr;
      pxMaterial->release();
   }
   pxMaterial = nullptr;
}

PhysMtrl &PhysMtrl::bouncinessMode(Byte mode)
{
   if(pxMaterial && mode < PHYS_MTRL_MODE_NUM) pxMaterial->setRestitutionCombineMode(LibraryMode[mode]);
   return *this;
}

PhysMtrl &PhysMtrl::frictionMode(Byte mode)
{
   if(pxMaterial && mode < PHYS_MTRL_MODE_NUM) pxMaterial->setFrictionCombineMode(LibraryMode[mode]);
   return *this;
}

// "PHMT", version 0: six little-endian floats, the two combine modes, then a flag and, when it is
// set, 20 bytes nothing reads any more. Values reach the library material only where they change.
Bool PhysMtrl::load(const Str &name)
{
   File f;
   const Bool opened = f.read(name);
   reset();
   if(!opened) return false;
   Char8 magic[4] = {};
   if(!f.get(magic, 4) || std::memcmp(magic, "PHMT", 4)) return false;
   const UInt version = f.getVarUInt();
   if(!f.ok() || version != 0) { reset(); return false; }

   const Flt b = GetFlt(f);
   // 1.7 gives 1 and -0.2 gives 0; a NaN fails both comparisons and gives 0.
   const Flt bouncy = b >= 1 ? 1 : NotNegative(b);
   if(bouncy != bounciness) { bounciness = bouncy; if(pxMaterial) pxMaterial->setRestitution(bouncy); }
   const Flt fs = NotNegative(GetFlt(f));
   if(fs != frictionStatic) { frictionStatic = fs; if(pxMaterial) pxMaterial->setStaticFriction(fs); }
   const Flt fd = NotNegative(GetFlt(f));
   if(fd != frictionDynamic) { frictionDynamic = fd; if(pxMaterial) pxMaterial->setDynamicFriction(fd); }
   density        = NotNegative(GetFlt(f));
   dampingLinear  = NotNegative(GetFlt(f));
   dampingAngular = NotNegative(GetFlt(f));
   // A mode byte of 4 or more is ignored and leaves the average that reset chose.
   bouncinessMode(f.getByte());
   frictionMode  (f.getByte());
   if(f.getByte())
   {
      f.getUInt();
      f.getUInt();
      f.getVec();
   }
   // The value reads are checked once, here. A file that ends early may already have changed
   // fields, so reset takes them back.
   if(f.ok()) return true;
   reset();
   return false;
}

} // namespace TG
