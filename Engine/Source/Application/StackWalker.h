#pragma once
#include "Misc/Base.h"

namespace TG {

struct Str;

// Walks the calling thread's stack and reports each frame, each loaded module and each failure
// through the overridable operations below; by default every report goes to the debugger output.
struct StackWalker {
   enum OPTION : UInt {
      SYM_NAMES    = 0x1,
      LINE_NUMBERS = 0x2,
      MODULE_INFO  = 0x4,
      FILE_VERSION = 0x8,
      OPTIONS_ALL  = 0xF,
   };
   enum FRAME_KIND : Int { FRAME_FIRST, FRAME_NEXT, FRAME_LAST };   // FRAME_LAST passes the last frame once more

   struct Entry {                          // one frame as reported; texts cut to 511 bytes
      CPtr  address;                       // return address
      Char8 name        [512];             // as the symbol table stores it
      Char8 undFullName [512];             // demangled, with parameters; "" for a plain name
      Char8 moduleName  [512];
      Char8 lineFileName[512];
      Int   lineNumber;
   };

   explicit StackWalker(UInt options = OPTIONS_ALL, Int recursionLimit = 1000);
   StackWalker(const StackWalker &) = delete;
   StackWalker &operator=(const StackWalker &) = delete;
   virtual ~StackWalker();

   Bool showCallstack(ULong threadId);     // true when the walk ran to its end; false for another thread's stack or no symbol library

protected:
   virtual void reportSymbolInit(CChar8 *searchPath, UInt symOptions, CChar8 *userName);
   virtual void reportModule    (CChar8 *image, CChar8 *module, ULong base, UInt size, UInt result, CChar8 *symType, CChar8 *pdbName, ULong fileVersion);
   virtual void reportFrame     (FRAME_KIND kind, const Entry &entry);
   virtual void reportError     (CChar8 *function, Int lastError, CPtr address);
   virtual void output          (CChar8 *text);

private:
   struct Work;                            // the symbol session and the frame buffer

   Bool loadModules();
   void describe   (CPtr address, Entry &entry);

   Work *const _work;
   const UInt  _options;
   const Int   _recursionLimit;            // identical frames in a row before the walk counts as endless
   Bool        _modulesLoaded = false;     // a module list with at least one module was read
};

// The fatal path's walker: collects the frames' names into a text, one per line, leaving out its
// own two frames and the runtime's thread entry frames.
struct StackWalkerEx : StackWalker {
   explicit StackWalkerEx(Str &names);

protected:
   void reportFrame(FRAME_KIND kind, const Entry &entry) override;

private:
   void addLine(CChar8 *name);             // after a line break unless the text is empty or ends with one

   Str &_names;
   Int  _frames = 0;                       // reportFrame calls so far
   Int  _unnamed = 0;                      // frames without a name, kept back until a named one follows
};

} // namespace TG
