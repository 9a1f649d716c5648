/*
 * Turns the chatcmd.* keys of the installed catalogs into sorted command and argument tables, and
 * uses them to show a command text in the current language. buildChatCommandTables reads the
 * catalog chain and looks up translations, so it has to run after the catalogs are in place and
 * again when they change. Rendering finds the typed word in the tables, replaces the name, then
 * replaces known argument words one by one while keeping the separators. A command that is not
 * found is reported as a missing key and returned as typed.
 */
#include "i18n/chat_commands.h"

#include "i18n/chat_commands_unicode.h"
#include "i18n/messages.h"

#include <algorithm>

namespace {
constexpr std::string_view NamePrefix = "chatcmd.name.";
constexpr std::string_view ArgPrefix  = "chatcmd.arg.";
// Counted in code points, so a name in a multi-byte script gets the same room as a Latin one.
constexpr std::size_t MaxNameCodePoints = 24;

// Rebuilt at every catalog install; empty before the first, so every command is unknown then.
struct ChatCommandTables {
   std::vector<ChatCommand>    commands;
   std::vector<ChatCommandArg> args;
};

// A rebuild replaces the contents, so pointers and references to single commands or arguments do
// not survive it.
ChatCommandTables &tables() {
   static ChatCommandTables t;
   return t;
}

bool contains(const std::vector<std::string> &names, const std::string_view name) {
   return std::find(names.begin(), names.end(), name) != names.end();
}

// Capitals found in the letter table pass this test; isValidCommandName has already refused them
// by comparing with the lower-case form. Digits are not in that table and are admitted here.
bool isAllowedNameCodePoint(const char32_t c) {
   return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || commandLetterScript(c) != 0;
}

// "chatcmd.name.help" gives the id "help"; an empty id or one with a further dot is ignored. The
// caller has checked the prefix, which substr relies on.
void addCommand(const std::string &key, const std::string &value) {
   const std::string_view id = std::string_view(key).substr(NamePrefix.size());
   if (id.empty() || id.find('.') != std::string_view::npos) return;
   ChatCommand command{std::string(id), splitCommandNames(value), {}};
   command.localizedNames = localizedCommandNames(key, command.baseNames);
   tables().commands.push_back(std::move(command));
}

// Splits at the first dot after the prefix: "chatcmd.arg.give.item" belongs to command "give" as
// argument "item", and later dots stay in the argument id. Keys with either half empty are
// ignored.
void addArg(const std::string &key, const std::string &value) {
   const std::string_view rest = std::string_view(key).substr(ArgPrefix.size());
   const std::size_t dot = rest.find('.');
   if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return;
   ChatCommandArg arg{std::string(rest.substr(0, dot)), std::string(rest.substr(dot + 1)),
                      splitCommandNames(value), {}};
   arg.localizedNames = localizedCommandNames(key, arg.baseNames);
   tables().args.push_back(std::move(arg));
}

// Matches the id or a default-language name, not a localised one. The tables are sorted by id, so
// when several commands match, the one with the lowest id wins.
const ChatCommand *findTypedCommand(const std::string_view typed) {
   if (typed.empty()) return nullptr;
   for (const ChatCommand &c : tables().commands)
      if (c.id == typed || contains(c.baseNames, typed)) return &c;
   return nullptr;
}

// Typing the id shows the first localised name, typing another default-language name shows the
// last of two or more. With localised names "aide" and "a", the id "help" becomes "aide" and its
// short form "h" becomes "a"; with only "aide", "h" stays as typed.
std::string shownName(const ChatCommand &command, const std::string_view typed) {
   if (command.id == typed) return command.localizedNames.empty() ? command.id : command.localizedNames.front();
   if (command.localizedNames.size() >= 2 && command.localizedNames != command.baseNames)
      return command.localizedNames.back();
   return std::string(typed);
}

std::string shownArgWord(const ChatCommand &command, const std::string_view word) {
   for (const ChatCommandArg &a : tables().args) {
      if (a.commandId != command.id || !contains(a.baseNames, word)) continue;
      if (!a.localizedNames.empty() && !contains(a.baseNames, a.localizedNames.front()))
         return a.localizedNames.front();
      // The first argument that knows the word decides; later ones are not tried.
      break;
   }
   return std::string(word);
}

bool isArgSeparator(const char c) { return c == ' ' || c == '[' || c == ']' || c == '|'; }
}

void buildChatCommandTables() {
   // Cleared before the chain is checked, so an empty chain leaves no commands from the previous
   // language.
   tables() = {};
   const std::vector<LanguageCatalog> &chain = installedCatalogs();
   if (chain.empty()) return;
   // Only the default language defines commands; the current language only renames them.
   for (const auto &[key, value] : chain.back().texts) {
      if (key.starts_with(NamePrefix)) addCommand(key, value);
      else if (key.starts_with(ArgPrefix)) addArg(key, value);
   }
   // The catalog is a hash table without a defined order; sorting gives stable lists and a stable
   // choice in findTypedCommand.
   std::sort(tables().commands.begin(), tables().commands.end(),
             [](const ChatCommand &a, const ChatCommand &b) { return a.id < b.id; });
   std::sort(tables().args.begin(), tables().args.end(), [](const ChatCommandArg &a, const ChatCommandArg &b) {
      return a.commandId != b.commandId ? a.commandId < b.commandId : a.argId < b.argId;
   });
}

const std::vector<ChatCommand> &chatCommands() { return tables().commands; }
const std::vector<ChatCommandArg> &chatCommandArgs() { return tables().args; }

bool isChatCommandId(const std::string_view id) {
   const std::vector<ChatCommand> &commands = tables().commands;
   return std::any_of(commands.begin(), commands.end(), [&](const ChatCommand &c) { return c.id == id; });
}

// Names are refused rather than repaired: one that normalising or lower-casing would change fails.
// "Aide" fails for its capital, "2x" for its leading digit, and an "e" followed by U+0301 because
// NFC joins them into U+00E9.
bool isValidCommandName(const std::string_view name) {
   bool malformed = false;
   const CodePoints cps = utf8ToCodePoints(name, malformed);
   if (malformed || cps.empty() || cps.size() > MaxNameCodePoints) return false;
   if (normalizeNfc(cps) != cps || toLowerFull(cps) != cps) return false;
   if (cps.front() >= U'0' && cps.front() <= U'9') return false;
   return std::all_of(cps.begin(), cps.end(), isAllowedNameCodePoint);
}

// "a | b||c" gives "a", "b" and "c": outer spaces are trimmed and empty pieces dropped, while
// spaces inside a name remain.
std::vector<std::string> splitCommandNames(const std::string_view value) {
   std::vector<std::string> names;
   std::size_t start = 0;
   for (;;) {
      // A missing bar becomes the end of the value, so the last piece takes the same path as the
      // others.
      const std::size_t bar = std::min(value.find('|', start), value.size());
      std::string_view piece = value.substr(start, bar - start);
      while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
      while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
      if (!piece.empty()) names.emplace_back(piece);
      if (bar == value.size()) return names;
      start = bar + 1;
   }
}

// Invalid names and those the default language already uses are dropped without a report, so the
// result may be empty even when the key has a text.
std::vector<std::string> localizedCommandNames(const std::string &key, const std::vector<std::string> &baseNames) {
   std::vector<std::string> names;
   const std::string *const text = lookupKey(key);
   if (text == nullptr) return names;
   for (std::string &name : splitCommandNames(*text))
      if (isValidCommandName(name) && !contains(baseNames, name)) names.push_back(std::move(name));
   return names;
}

std::string renderChatCommand(const std::string_view text) {
   if (text.size() < 2 || text[0] != '/' || text[1] == '#') return std::string(text);
   const std::size_t space = text.find(' ');
   // For "/help me" the space is at 5, so 4 characters are taken after the slash. For "/ x" the
   // word is empty and no command is found.
   const std::string_view typed = text.substr(1, space == std::string_view::npos ? space : space - 1);
   const ChatCommand *const command = findTypedCommand(typed);
   if (command == nullptr) {
      reportMissingKey(std::string(NamePrefix) + std::string(typed));
      return std::string(text);
   }
   std::string out = "/";
   out += shownName(*command, typed);
   if (space == std::string_view::npos) return out;
   // Starts on the space itself, so separators are copied exactly. In "/give [on|off]" the words
   // "on" and "off" are looked up separately.
   for (std::size_t pos = space; pos < text.size();) {
      if (isArgSeparator(text[pos])) { out += text[pos++]; continue; }
      std::size_t end = pos;
      while (end < text.size() && !isArgSeparator(text[end])) ++end;
      out += shownArgWord(*command, text.substr(pos, end - pos));
      pos = end;
   }
   return out;
}
