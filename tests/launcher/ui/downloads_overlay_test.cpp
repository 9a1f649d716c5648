/*
 * Checks the downloads panel at three levels: the exact markup of its rows, the overlay filled
 * from a DownloadsPanelModel, and the colours that the style sheets give its buttons and the
 * Downloads row of the settings menu. firstChoiceModel supplies a full model; a test changes the
 * fields it cares about, passes the model to showDownloadsPanel and reads classes, text and
 * children back through the fixture. The colour tests update the context after changing a class or
 * pseudo-class and only then read the computed values.
 */
#include "panel_document.h"

#include "ui/launcher_ui.h"
#include "ui/launcher_ui_panels.h"

#include "patcher/downloads_panel.h"

#include "ComputedValues.h"
#include "ElementTree.h"

namespace {

// Leaves the warning, its class and cancelVisible at their defaults, under which the Cancel button
// shows; tests that need other values set them.
DownloadsPanelModel firstChoiceModel()
{
   DownloadsPanelModel m;
   m.title = "Choose what to download";
   m.freeLine = "212 GB free";
   m.voicesTitle = "Voices";
   m.note = "You can change this later.";
   m.applyLabel = "Download";
   m.cancelLabel = "Cancel";
   m.firstChoice = true;
   m.languageLine = "Language: English";
   m.languages = {{"en", "English"}, {"de", "Deutsch"}};
   m.interfaceLanguage = "en";
   m.applyEnabled = true;
   // The fields run id, name, description, sizes, badge, reason, selected, enabled. The first row
   // fills all but the reason, and the second has only id and name, so its optional parts can be
   // seen to drop out.
   m.tierRows = {DownloadsTierRow{"full", "Full", "Every texture", "40 GB / 52 GB", "Recommended", "", true, true},
                 DownloadsTierRow{"low", "Low", "", "", "", "", false, true}};
   // The fields run id, name, size, checked, locked.
   m.voiceRows = {DownloadsVoiceRow{"en", "English", "1.2 GB", true, true}, DownloadsVoiceRow{"de", "Deutsch", "1.1 GB", false, false}};
   return m;
}

using DownloadsOverlayTest = PanelDocumentTest;

TEST_F(DownloadsOverlayTest, rowsAreExact)
{
   // The whole string is compared, so the order of classes, attributes and spans is part of what
   // is fixed. The last two values, true and false, give "selected" and "disabled".
   EXPECT_EQ(tierRowRml(DownloadsTierRow{"high", "High", "Sharp", "9 GB", "Installed", "No room", true, false}),
             "<div id=\"dl-tier-high\" class=\"dl-tier selected disabled\" data-tier=\"high\"><span class=\"radio\"/>"
             "<span class=\"name\">High</span><span class=\"badge\">Installed</span><span class=\"sizes\">9 GB</span>"
             "<span class=\"desc\">Sharp</span><span class=\"reason\">No room</span></div>");
   // Escaping covers attributes and text alike: the id is escaped in both places it appears. An
   // empty badge, description or reason leaves out its span, but the sizes span is written even
   // when empty.
   EXPECT_EQ(tierRowRml(DownloadsTierRow{"a\"b&c", "<L>", "", "", "", "", false, true}),
             "<div id=\"dl-tier-a&quot;b&amp;c\" class=\"dl-tier\" data-tier=\"a&quot;b&amp;c\"><span class=\"radio\"/>"
             "<span class=\"name\">&lt;L&gt;</span><span class=\"sizes\"></span></div>");
   EXPECT_EQ(voiceRowRml(DownloadsVoiceRow{"fr", "Fran\u00e7ais", "1 GB", true, true}),
             "<div id=\"dl-voice-fr\" class=\"dl-voice checked locked\" data-lang=\"fr\"><span class=\"box\"/>"
             "<span class=\"name\">Fran\u00e7ais</span><span class=\"size\">1 GB</span></div>");
   // A row is the current one when its code equals the third argument, which adds both the class
   // and the check mark.
   EXPECT_EQ(languageRowRml("de", "Deutsch", "de"),
             "<div class=\"menu-item lang current\" data-action=\"lang:de\">Deutsch \u2713</div>");
   EXPECT_EQ(languageRowRml("en", "{English}", "de"), "<div class=\"menu-item lang\" data-action=\"lang:en\">&#123;English&#125;</div>");
}

TEST_F(DownloadsOverlayTest, showsTheModelWithMenusClosed)
{
   // Opens a menu that has nothing to do with the panel, to show that showing the panel closes it
   // and returns its button to the plain class.
   setMenuOpen("account", "account-menu", true);
   DownloadsPanelModel m = firstChoiceModel();
   m.warning = "Space is short";
   m.warningClass = "info";
   showDownloadsPanel(m);
   // An empty class list means that "hidden" is gone from the overlay.
   EXPECT_EQ(classesOf("dl-overlay"), "");
   EXPECT_EQ(classesOf("account-menu"), "menu hidden");
   EXPECT_EQ(classesOf("account"), "chip");
   EXPECT_EQ(textOf("dl-title"), "Choose what to download");
   EXPECT_EQ(textOf("dl-lang-label"), "Language: English");
   EXPECT_EQ(classesOf("dl-lang"), "chip");
   // The "info" class leaves the element with no class, whereas "error" further down is put on it.
   EXPECT_EQ(classesOf("dl-warn"), "");
   EXPECT_EQ(textOf("dl-warn"), "Space is short");
   EXPECT_EQ(classesOf("dl-apply"), "button");
   EXPECT_EQ(classesOf("dl-cancel"), "button");
   EXPECT_EQ(textOf("dl-voices-head"), "Voices");
   Rml::Element *menu = byId("dl-lang-menu");
   // Asserted because GetChild gives null past the end and the checks below follow the pointer.
   ASSERT_EQ(menu->GetNumChildren(), 2);
   EXPECT_EQ(menu->GetChild(0)->GetClassNames(), "menu-item lang current");
   EXPECT_EQ(textBelow(menu->GetChild(0)), "English \u2713");
   EXPECT_EQ(menu->GetChild(1)->GetClassNames(), "menu-item lang");
   EXPECT_EQ(classesOf("dl-tier-full"), "dl-tier selected");
   // The three are the radio, the name and the empty sizes span.
   EXPECT_EQ(byId("dl-tier-low")->GetNumChildren(), 3);
   EXPECT_EQ(classesOf("dl-voice-en"), "dl-voice checked locked");

   // The next model replaces every row and class.
   m = firstChoiceModel();
   // Every change has its check below: without firstChoice the language button is hidden,
   // applyEnabled off adds "disabled", cancelVisible off hides Cancel, and the cleared voices
   // leave neither rows nor a heading text.
   m.firstChoice = false;
   m.warning = "Nothing fits";
   m.warningClass = "error";
   m.applyEnabled = false;
   m.cancelVisible = false;
   m.voicesTitle.clear();
   m.voiceRows.clear();
   m.tierRows = {DownloadsTierRow{"medium", "Medium", "", "5 GB", "", "No room", true, false}};
   showDownloadsPanel(m);
   EXPECT_EQ(classesOf("dl-lang"), "chip hidden");
   EXPECT_EQ(classesOf("dl-warn"), "error");
   EXPECT_EQ(classesOf("dl-apply"), "button disabled");
   EXPECT_EQ(classesOf("dl-cancel"), "button hidden");
   // The old row must be gone from the document, not merely hidden.
   EXPECT_EQ(document->GetElementById("dl-tier-full"), nullptr);
   EXPECT_EQ(classesOf("dl-tier-medium"), "dl-tier selected disabled");
   EXPECT_EQ(byId("dl-voices")->GetNumChildren(), 0);
   EXPECT_EQ(textOf("dl-voices-head"), "");
}

// The Download button's looks, as the style sheets give them: each of enabled, hovered and
// disabled has its own face, and a disabled one does not answer the pointer.
TEST_F(DownloadsOverlayTest, theDownloadButtonLooksEnabledHoveredAndDisabled)
{
   using Colour = Rml::Colourb;
   // The two disabled rows expect the same pair of colours, so hovering must change nothing there.
   // The fourth number is alpha: 20 of 255 is white at about 8 percent.
   const struct { const char *name; bool enabled, hovered; Colour background, text; } cases[] = {
      {"enabled", true, false, Colour(0xC5, 0xA7, 0x6A, 255), Colour(0x0B, 0x0D, 0x12, 255)},
      {"enabled under the pointer", true, true, Colour(0xD8, 0xBE, 0x84, 255), Colour(0x0B, 0x0D, 0x12, 255)},
      {"disabled", false, false, Colour(255, 255, 255, 20), Colour(0x6B, 0x66, 0x58, 255)},
      {"disabled under the pointer", false, true, Colour(255, 255, 255, 20), Colour(0x6B, 0x66, 0x58, 255)},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      DownloadsPanelModel m = firstChoiceModel();
      m.applyEnabled = c.enabled;
      showDownloadsPanel(m);
      // No pointer is moved; the pseudo-class is set by hand, to false as well, so that the hover
      // of one case does not carry into the next.
      byId("dl-apply")->SetPseudoClass("hover", c.hovered);
      context->Update();
      const Rml::ComputedValues &look = Rml::ElementTree::Computed(*byId("dl-apply"));
      EXPECT_EQ(look.background_color, c.background);
      EXPECT_EQ(look.color, c.text);
   }
   // Cancel keeps the grey and brightens under the pointer.
   byId("dl-cancel")->SetPseudoClass("hover", false);
   context->Update();
   EXPECT_EQ(Rml::ElementTree::Computed(*byId("dl-cancel")).background_color, Colour(255, 255, 255, 20));
   byId("dl-cancel")->SetPseudoClass("hover", true);
   context->Update();
   // Only the alpha differs from the resting look, 45 against 20, so the same white shows more
   // strongly.
   EXPECT_EQ(Rml::ElementTree::Computed(*byId("dl-cancel")).background_color, Colour(255, 255, 255, 45));
}

// The settings menu's Downloads… row greys while it cannot act and lights nothing under the
// pointer; the other rows keep their look.
TEST_F(DownloadsOverlayTest, theDownloadsMenuRowLooksDisabledWhileItCannotAct)
{
   Rml::Element *const menu = byId("gear-menu");
   Rml::Element *downloads = nullptr, *repair = nullptr;
   for(int i = 0; i < menu->GetNumChildren(); ++i)
   {
      // A child without the attribute gives the empty default and so matches neither row.
      const std::string action = menu->GetChild(i)->GetAttribute<std::string>("data-action", "");
      if(action == "downloads") downloads = menu->GetChild(i);
      if(action == "repair") repair = menu->GetChild(i);
   }
   ASSERT_NE(downloads, nullptr);
   ASSERT_NE(repair, nullptr);
   // The enabled colour is taken from a neighbouring row and not written as a number, so the check
   // says that an enabled Downloads row looks like the others.
   const Rml::Colourb body = Rml::ElementTree::Computed(*repair).color;
   // "hovered" is the background under the pointer, not the text; alpha 0 for the disabled row
   // means that nothing is lit.
   const struct { bool enabled; Rml::Colourb text, hovered; } cases[] = {
      {false, Rml::Colourb(0x6B, 0x66, 0x58, 255), Rml::Colourb(0, 0, 0, 0)},
      {true, body, Rml::Colourb(0x23, 0x2A, 0x38, 255)},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.enabled ? "enabled" : "disabled");
      // Disabled comes first and enabled second, so the second round also shows that the class is
      // taken off again.
      setMenuRowEnabled("downloads", c.enabled);
      EXPECT_EQ(downloads->IsClassSet("disabled"), !c.enabled);
      EXPECT_FALSE(repair->IsClassSet("disabled"));
      // The round before ends hovered, and the text colour is to be read without the pointer.
      downloads->SetPseudoClass("hover", false);
      context->Update();
      EXPECT_EQ(Rml::ElementTree::Computed(*downloads).color, c.text);
      downloads->SetPseudoClass("hover", true);
      context->Update();
      EXPECT_EQ(Rml::ElementTree::Computed(*downloads).background_color, c.hovered);
   }
   downloads->SetPseudoClass("hover", false);
}

} // namespace
