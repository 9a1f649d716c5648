// Without catalogs every key renders as "[key]".
#include "i18n/messages.h"

I18nMessage::I18nMessage(const char *k) : key(k ? k : "") {}

I18nMessage &I18nMessage::argText(const char *name, const std::string &text)
{
   I18nArg arg;
   arg.name = name;
   arg.text = text;
   args.push_back(arg);
   return *this;
}

I18nMessage &I18nMessage::argNumber(const char *name, std::int64_t value)
{
   I18nArg arg;
   arg.kind = ArgNumber;
   arg.name = name;
   arg.number = value;
   args.push_back(arg);
   return *this;
}

I18nMessage &I18nMessage::argKey(const char *name, const char *k)
{
   I18nArg arg;
   arg.kind = ArgKey;
   arg.name = name;
   arg.text = k ? k : "";
   args.push_back(arg);
   return *this;
}

std::string translateMessage(const I18nMessage &message) { return "[" + message.key + "]"; }

std::string translateKey(const char *key) { return translateMessage(I18nMessage(key)); }
