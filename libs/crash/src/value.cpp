#include "value.h"

#include <cstdio>
#include <ctime>
#include <random>

#include <execinfo.h>

namespace crash {

namespace {

constexpr int MaxStackFrames = 128;

Node *node(sentry_value_t v) { return static_cast<Node *>(v._node); }

std::unique_ptr<Node> newNode(Node::Kind kind)
{
   auto n = std::make_unique<Node>();
   n->kind = kind;
   return n;
}

} // namespace

Node *Node::member(const std::string &key) const
{
   for(const auto &m : members) if(m.first == key) return m.second.get();
   return nullptr;
}

void Node::set(const std::string &key, std::unique_ptr<Node> value)
{
   for(auto &m : members) if(m.first == key) { m.second = std::move(value); return; }
   members.emplace_back(key, std::move(value));
}

std::unique_ptr<Node> take(sentry_value_t value) { return std::unique_ptr<Node>(node(value)); }

sentry_value_t give(std::unique_ptr<Node> n) { return sentry_value_t{n.release()}; }

std::unique_ptr<Node> newString(const std::string &text)
{
   auto n = newNode(Node::String);
   n->text = text;
   return n;
}

std::unique_ptr<Node> newObject() { return newNode(Node::Object); }

std::unique_ptr<Node> newRaw(const std::string &json)
{
   auto n = newNode(Node::Raw);
   n->text = json;
   return n;
}

void appendJsonString(std::string &out, const std::string &text)
{
   out += '"';
   for(const unsigned char c : text)
   {
      if(c == '"' || c == '\\') { out += '\\'; out += char(c); }
      else if(c == '\n') out += "\\n";
      else if(c == '\r') out += "\\r";
      else if(c == '\t') out += "\\t";
      else if(c < 0x20)
      {
         char escaped[8];
         std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
         out += escaped;
      }
      else out += char(c);
   }
   out += '"';
}

void appendJson(std::string &out, const Node *n)
{
   if(!n) { out += "null"; return; }
   switch(n->kind)
   {
      case Node::Bool: out += n->flag ? "true" : "false"; return;
      case Node::String: appendJsonString(out, n->text); return;
      case Node::Raw: out += n->text; return;
      case Node::List:
         out += '[';
         for(size_t i = 0; i < n->items.size(); i++) { if(i) out += ','; appendJson(out, n->items[i].get()); }
         out += ']';
         return;
      case Node::Object:
         out += '{';
         for(size_t i = 0; i < n->members.size(); i++)
         {
            if(i) out += ',';
            appendJsonString(out, n->members[i].first);
            out += ':';
            appendJson(out, n->members[i].second.get());
         }
         out += '}';
         return;
   }
}

std::string newEventId()
{
   std::random_device seed;
   unsigned char b[16];
   for(size_t i = 0; i < sizeof b; i += 4)
   {
      const unsigned r = seed();
      for(int k = 0; k < 4; k++) b[i + k] = (r >> (8 * k)) & 0xFF;
   }
   b[6] = (b[6] & 0x0F) | 0x40;
   b[8] = (b[8] & 0x3F) | 0x80;
   char text[33];
   for(int i = 0; i < 16; i++) std::snprintf(text + 2 * i, 3, "%02x", b[i]);
   return text;
}

std::string stackFrames(void *const *ips, size_t count)
{
   std::string out = "[";
   for(size_t i = count; i-- > 0;)
   {
      char frame[64];
      std::snprintf(frame, sizeof frame, "{\"instruction_addr\":\"%p\"}", ips[i]);
      if(out.size() > 1) out += ',';
      out += frame;
   }
   return out + "]";
}

} // namespace crash

using namespace crash;

extern "C" {

sentry_value_t sentry_value_new_object(void) { return give(newObject()); }

sentry_value_t sentry_value_new_string(const char *value) { return value ? give(newString(value)) : sentry_value_t{nullptr}; }

sentry_value_t sentry_value_new_bool(int value)
{
   auto n = newNode(Node::Bool);
   n->flag = value != 0;
   return give(std::move(n));
}

int sentry_value_set_by_key(sentry_value_t value, const char *key, sentry_value_t v)
{
   std::unique_ptr<Node> member = take(v);
   Node *const target = node(value);
   if(!target || target->kind != Node::Object || !key) return 1;
   target->set(key, std::move(member));
   return 0;
}

sentry_value_t sentry_value_new_event(void)
{
   auto event = newObject();
   event->set("event_id", newString(newEventId()));
   event->set("timestamp", newRaw(std::to_string(std::time(nullptr))));
   event->set("platform", newString("native"));
   return give(std::move(event));
}

sentry_value_t sentry_value_new_exception(const char *type, const char *value)
{
   auto exception = newObject();
   exception->set("type", newString(type ? type : ""));
   exception->set("value", newString(value ? value : ""));
   return give(std::move(exception));
}

void sentry_value_set_stacktrace(sentry_value_t value, void **ips, size_t len)
{
   Node *const target = node(value);
   if(!target || target->kind != Node::Object) return;
   void *own[MaxStackFrames];
   if(!ips || len == 0)
   {
      ips = own;
      len = size_t(backtrace(own, MaxStackFrames));
   }
   auto stacktrace = newObject();
   stacktrace->set("frames", newRaw(stackFrames(ips, len)));
   target->set("stacktrace", std::move(stacktrace));
}

void sentry_event_add_exception(sentry_value_t event, sentry_value_t exception)
{
   std::unique_ptr<Node> e = take(exception);
   Node *const target = node(event);
   if(!target || target->kind != Node::Object || !e) return;
   Node *values = target->member("exception");
   if(!values)
   {
      target->set("exception", newObject());
      values = target->member("exception");
   }
   Node *list = values->member("values");
   if(!list)
   {
      values->set("values", newNode(Node::List));
      list = values->member("values");
   }
   list->items.push_back(std::move(e));
}

} // extern "C"
