#include "Graphics/Lighting/FeatureRecords.h"

#include "Memory/Mem.h"

#include <cstring>

namespace TG {

Memc<FeatureRecord>     FeatureRecordList;
Memx<FeatureSlotRecord> FeatureSlotRecords(64);
FeatureRecordLists      FeatureLists;
RenderFeatureStateClass RenderFeatureState;
CloudAuxStateClass      CloudAuxState;

Int CompareFeatureKey(const UInt &a, const UInt &b) { return a < b ? -1 : a > b; }

FeatureGroupRecord::~FeatureGroupRecord()
{
   images.del();
   c.del();
   b.del();
   a.del();
}

FeatureBufferRecord::~FeatureBufferRecord()
{
   for(FeatureBuffer &buffer : buffers) { MemFree(buffer.data); buffer.count = 0; }
}

// Memc::del runs the element destructors from the last and frees the storage.
void ClearFeatureRecordLists()
{
   FeatureLists.list1.del();
   FeatureLists.list2.del();
   FeatureLists.list3.del();
   FeatureLists.list4.del();
   FeatureLists.list5.del();
   FeatureLists.list6.del();
   FeatureLists.list7.del();
   FeatureLists.list8.del();
   std::memset(FeatureLists.state, 0, sizeof FeatureLists.state);
   FeatureLists.current = -1;
   FeatureLists.pending = 0;
   FeatureLists.word    = 0;
}

RenderFeatureStateClass::~RenderFeatureStateClass()
{
   listG.del();
   mapB.del();
   mapA.del();
   listF.del();
   listE.del();
   listD.del();
   listC.del();
   listB.del();
   listA.del();
}

// The GPU objects belong to the cloud passes' device state, which releases them; this record only
// forgets them.
CloudAuxStateClass::~CloudAuxStateClass()
{
   for(FeatureBuffer &buffer : buffers) { MemFree(buffer.data); buffer.count = 0; }
   gpuObjects[0] = gpuObjects[1] = nullptr;
   image.del();
   elementsA.del();
   elementsB.del();
   for(FeatureBuffer &buffer : more) { MemFree(buffer.data); buffer.count = 0; }
}

} // namespace TG
