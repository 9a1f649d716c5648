// parseJson and every accessor over what it returns.
#include "shell/json.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Walk(const JsonValue &value, int depth)
{
   value.asBool(false);
   value.asInt64(0);
   value.asDouble(0);
   value.asString("");
   // One past the last index, tried even on an empty value.
   value.at(value.size());
   // Checked after the accessors: a value at depth 65 is still read, but its children are not.
   if(depth > 64) return;
   for(std::size_t i = 0; i < value.size(); i++) Walk(value.at(i), depth + 1);
   for(const JsonMember &member : value.members) value.member(member.key.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   // The explicit size keeps zero bytes in the text.
   const std::string text(reinterpret_cast<const char *>(data), size);
   JsonValue root;
   std::string error;
   if(parseJson(text, root, &error)) Walk(root, 0);
   return 0;
}
