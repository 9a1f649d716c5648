#pragma once
// The public-address lookup: asks three address-echo services over HTTP for the address under
// which this machine is seen from outside, and keeps the first answer that reads as an address.
// Nothing in the system starts one: an owner sets it active, starts the three downloads and
// queues the first check; the application's shut-down tears it down.
#include "Net/Download.h"

namespace TG {

Bool ParseIPv4(CChar8 *text, UInt &address);   // dotted numbers of the engine's number syntax; the first in the lowest byte; false and 0 otherwise

struct PublicAddressLookup {
   Bool     active = false;
   SockAddr result;                            // always IPv6, an IPv4 answer mapped; the port is never set
   Download downloads[3];                      // the first service answers "label: address", the others the address
   SyncLock lock;                              // held by the check and the tear-down

   PublicAddressLookup() = default;
  ~PublicAddressLookup() { del(); }
   PublicAddressLookup(const PublicAddressLookup &) = delete;
   PublicAddressLookup &operator=(const PublicAddressLookup &) = delete;

   void check();                               // main thread: one look at the downloads; queues itself again while one runs
   void del  ();                               // stops and deletes the downloads and the queued checks; nothing when inactive

private:
   Bool takeAddress(const Str8 &text);         // result from the text; false when it is no address
};

void PublicAddressCheckCall(Ptr lookup);       // the call-later entry of a check

extern PublicAddressLookup PublicAddress;      // the process-wide lookup

} // namespace TG
