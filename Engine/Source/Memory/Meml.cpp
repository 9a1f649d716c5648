/*
 * Links individually allocated nodes into a list with both ends tracked. New appends a node,
 * remove destroys, unlinks and frees one, and setNum repeats these at the tail until the count
 * fits.
 */
#include "Memory/Meml.h"

#include "Memory/Mem.h"

namespace TG {

MemlCore::MemlCore(UInt elm_size, ElmFunc new_callback, ElmFunc del_callback)
   : _elm_size(elm_size), _new_callback(new_callback), _del_callback(del_callback) {}

Ptr MemlCore::elm(Int i)const
{
   if(UInt(i) >= UInt(_elms)) return nullptr;
   MemlNode *node;
   // Index 7 of 10 starts at the last node and takes 10 - 1 - 7 = 2 steps back.
   if(i < (_elms >> 1))
   {
      node = _first;
      for(Int step = 0; node && step < i; step++) node = node->next;
   }
   else
   {
      node = _last;
      for(Int step = _elms - 1 - i; node && step > 0; step--) node = node->prev;
   }
   return node ? node->elm() : nullptr;
}

Ptr MemlCore::New()
{
   if(_elms == INT_MAX_) ContainerExit("'Meml.add' size too big");
   // One allocation holds the links and the element right behind them, so freeing the node
   // releases both.
   auto *const node = static_cast<MemlNode *>(MemAlloc(Long(sizeof(MemlNode)) + _elm_size));
   node->prev = _last;
   node->next = nullptr;
   if(_last) _last->next = node; else _first = node;
   _last = node;
   _elms++; // the callback already sees the new count
   if(_new_callback) _new_callback(node->elm());
   return node->elm();
}

void MemlCore::setNum(Int n)
{
   if(n < 0) n = 0;
   while(_elms > n) removeLast();
   while(_elms < n) New();
}

// Reads the node's own links, so it has to run before the node is freed.
void MemlCore::unlink(MemlNode *node)
{
   if(node == _first) _first = node->next;
   if(node == _last ) _last  = node->prev;
   if(node->prev) node->prev->next = node->next;
   if(node->next) node->next->prev = node->prev;
}

void MemlCore::removeLast() { remove(_last); }

void MemlCore::remove(MemlNode *node)
{
   if(!node) return;
   if(_del_callback) _del_callback(node->elm());
   _elms--;
   unlink(node);
   MemFree(node);
}

void MemlCore::del()
{
   for(MemlNode *node = _first; node;)
   {
      // Fetched first, as the node is gone after MemFree.
      MemlNode *next = node->next;
      if(_del_callback) _del_callback(node->elm());
      MemFree(node);
      node = next;
   }
   _first = _last = nullptr;
   _elms  = 0;
}

} // namespace TG
