// The document engine's layout and text field ask their case, break, direction and cluster
// questions through one hook table; the engine answers them with its text helpers.
#include "TextHelpers.h"

namespace TG {

namespace {

// The number passes over unchanged in both directions, so the TEXT_ constants and the enumerators
// of Rml::Style::Direction must keep the same values; 2 has to mean right to left on both sides.
Rml::Style::Direction styleDirection(const uint8_t direction) { return Rml::Style::Direction(direction); }

class HelperHooks final : public Rml::TextLayoutHooks {
public:
   // The TG:: prefix matters in these overrides: inside the class the bare name finds the member
   // itself, which would then call itself without end.
   void AppendUpperCase(Rml::String &out, const Rml::Character c) override { TG::AppendUpperCase(out, c); }
   void AppendLowerCase(Rml::String &out, const Rml::Character c) override { TG::AppendLowerCase(out, c); }
   bool IsTurkicCasing() override { return TG::IsTurkicCasing(); }
   bool CanBreakBetweenCJK(const Rml::Character previous, const Rml::Character current) override { return TG::CanBreakBetweenCJK(previous, current); }
   bool IsScriptWithoutSpaces(const Rml::Character c) override { return TG::IsScriptWithoutSpaces(c); }
   // Read anew on each call, so a callback set or removed after the hooks are installed still
   // takes effect.
   LineBreakCallback GetLineBreakCallback() override { return TG::GetLineBreakCallback(); }
   bool ContainsRightToLeft(const Rml::StringView text) override { return TG::ContainsRightToLeft(text); }
   Rml::Style::Direction FirstStrongDirection(const Rml::StringView text) override { return styleDirection(TG::FirstStrongDirection(text)); }
   bool IsNumberOnlyText(const Rml::StringView text) override { return TG::IsNumberOnlyText(text); }
   Rml::Style::Direction BuildBidiRuns(const Rml::StringView text, const Rml::Style::Direction direction, std::vector<BidiRun> &runs) override
   {
      return styleDirection(TG::BuildBidiRuns(text, uint8_t(direction), runs));
   }
   bool JoinsCluster(const Rml::Character previous, const Rml::Character current) override { return TG::JoinsCluster(previous, current); }
};

} // namespace

void InstallTextLayoutHooks()
{
   // Only the address is handed over, so the object has to outlive this function; a further call
   // passes the same object again.
   static HelperHooks hooks;
   Rml::SetTextLayoutHooks(&hooks);
}

} // namespace TG
