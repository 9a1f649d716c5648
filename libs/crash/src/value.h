#pragma once
// The value tree behind sentry_value_t and its JSON text.
#include "sentry.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace crash {

struct Node {
   enum Kind { Bool, String, Object, List, Raw };   // Raw: JSON text made elsewhere
   Kind kind = Object;
   bool flag = false;
   std::string text;
   std::vector<std::pair<std::string, std::unique_ptr<Node>>> members; // objects keep their order
   std::vector<std::unique_ptr<Node>> items;

   Node *member(const std::string &key) const;
   void set(const std::string &key, std::unique_ptr<Node> value);     // replaces an existing member
};

std::unique_ptr<Node> take(sentry_value_t value);                     // the caller owns it from now on
sentry_value_t give(std::unique_ptr<Node> node);
std::unique_ptr<Node> newString(const std::string &text);
std::unique_ptr<Node> newObject();
std::unique_ptr<Node> newRaw(const std::string &json);

void appendJsonString(std::string &out, const std::string &text);     // quoted and escaped
void appendJson(std::string &out, const Node *node);                  // null: "null"
std::string newEventId();                                             // 32 lower-case hex digits, random (version 4)
std::string stackFrames(void *const *ips, size_t count);              // a "frames" list, outermost call first

} // namespace crash
