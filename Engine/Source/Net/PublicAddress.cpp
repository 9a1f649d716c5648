/*
 * Polls running downloads until one body yields an IP address, then tears them all down. check()
 * cuts the first line out of a finished body, takeAddress() tries it as IPv4 and then IPv6, and a
 * check that still sees a download running queues the next one. del() leaves result in place.
 */
#include "Net/PublicAddress.h"

#include "Application/Application.h"
#include "File/FileText.h"
#include "Misc/Number.h"

#include <cstring>

namespace TG {

PublicAddressLookup PublicAddress;

namespace {

constexpr Int PortOffset = 2;                   // the port field of both address families

// The body's first line as 8-bit text: control units but tab, and variation selectors, dropped;
// leading blanks skipped; every other unit kept as its low byte.
Str8 FirstLine(const Download &d)
{
   FileText text;
   text.readMem(d.body, d.done);
   Str8 line;
   for(;;)
   {
      const Char c = text.getChar();
      // A zero unit ends the line only once the file is used up; one inside the body is dropped
      // below, as is the CR of a CRLF.
      if(c == '\n' || (c == 0 && text.file().left() <= 0)) break;
      if((c < 0x20 && c != '\t') || (c >= 0xFE00 && c <= 0xFE0F)) continue;
      if(!line.is() && (c == '\t' || c == ' ' || c == 0x3000)) continue;
      line += Char8(Byte(c));
   }
   return line;
}

// The first service's answer is "label: address".
Str8 AfterLabel(const Str8 &line)
{
   CChar8 *const colon = line.data() ? std::strchr(line.data(), ':') : nullptr;
   if(!colon) return Str8();
   // Cutting at the first colon alone keeps those of an IPv6 address.
   return Str8(colon[1] == ' ' ? colon + 2 : colon + 1);
}

} // namespace

Bool ParseIPv4(CChar8 *text, UInt &address)
{
   address = 0;
   UInt value = 0;
   CChar8 *t = text;
   for(Int i = 0; i < 4; i++)
   {
      CalcValue number;
      t = ParseNumber(t, number, false);
      // The cast makes a negative number huge, so one test rejects both -1 and 256.
      if(!t || number.type != CVAL_INT || ULong(number.i) > 255) return false;
      // Numbers 1, 2, 3, 4 give 0x04030201, the order takeAddress() unpacks.
      value |= UInt(number.i) << (8 * i);
      if(i < 3 && *t++ != '.') return false;
   }
   if(*t) return false;
   address = value;
   return true;
}

void PublicAddressCheckCall(Ptr lookup) { static_cast<PublicAddressLookup *>(lookup)->check(); }

Bool PublicAddressLookup::takeAddress(const Str8 &text)
{
   Byte port[2];
   // The reset below clears the port too, so it is carried across, even when parsing fails.
   std::memcpy(port, result.raw.bytes + PortOffset, sizeof(port));
   result = SockAddr();
   UInt v4 = 0;
   Bool parsed = ParseIPv4(text.data(), v4);
   if(parsed)
   {
      const Byte bytes[4] = {Byte(v4), Byte(v4 >> 8), Byte(v4 >> 16), Byte(v4 >> 24)};
      Platform::SockAddrMappedIpv4(result.raw, bytes);
   }
   else parsed = Platform::SockAddrFromIpv6(result.raw, text.data());
   std::memcpy(result.raw.bytes + PortOffset, port, sizeof(port));
   return parsed;
}

void PublicAddressLookup::check()
{
   ScopedSyncLock guard(lock);
   Bool running = false;
   for(Int i = 2; i >= 0; i--)
   {
      Download &d = downloads[i];
      if(d.state >= DWNL_CONNECTING && d.state <= DWNL_RECEIVING) { running = true; continue; }
      if(d.state != DWNL_DONE) continue;
      const Str8 line = FirstLine(d);
      if(takeAddress(i == 0 ? AfterLabel(line) : line)) { del(); return; }
      d.del();
   }
   if(running) App.callLater.add(PublicAddressCheckCall, this);
   else del();
}

void PublicAddressLookup::del()
{
   if(!active) return;
   // check() calls this with the lock held, so the lock must let its own thread enter again.
   ScopedSyncLock guard(lock);
   if(!active) return;
   for(Int i = 2; i >= 0; i--) downloads[i].stop();
   App.callLater.remove(PublicAddressCheckCall, this);
   for(Int i = 2; i >= 0; i--) downloads[i].del();
   active = false;
}

} // namespace TG
