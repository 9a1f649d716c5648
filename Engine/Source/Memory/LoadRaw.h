#pragma once
// Loading containers' element bytes raw from a File; the containers' loadRaw members are built
// on these. A stored count is checked against the bytes left before anything is sized, so a
// damaged count fails the load instead of asking for an allocation the file could never fill.
#include "Misc/Base.h"

namespace TG {

struct File;
struct MemxCore;

Bool LoadRawBytes   (File &f, Ptr data, Long bytes);        // exact; a short read zeroes the rest and clears 'ok'; whether all arrived
Bool LoadRawElements(File &f, Ptr data, Long bytes);        // LoadRawBytes, then whether the File is still ok
Int  LoadRawCount   (File &f, Long elmSize);                // a raw 32-bit count, negative read as 0; -1 when the File failed or the elements cannot be there
Bool LoadRawMemx    (File &f, MemxCore &x, Int elmSize);    // a varUInt count, then each element; false leaves x cleared

} // namespace TG
