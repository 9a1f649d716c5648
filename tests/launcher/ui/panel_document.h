#pragma once
// The launcher's own document, loaded by the document engine with fixed font metrics and made the
// launcher's document, with a small English catalog: the panels' setters work on it as in the window.
#include "ui/launcher_ui_internal.h"

#include "i18n/messages.h"

#include <RmlUi/Core.h>
#include <gtest/gtest.h>

#include <string>

class PanelDocumentTest : public testing::Test {
protected:
   void SetUp() override
   {
      ASSERT_TRUE(Rml::Initialise());
      context = Rml::CreateContext("launcher", {1280, 760});
      ASSERT_NE(context, nullptr);
      document = context->LoadDocument(LAUNCHER_ASSETS "/RmlUi/launcher.rml");
      ASSERT_NE(document, nullptr);
      document->Show();
      context->Update();
      launcherUiState().context = context;
      launcherUiState().document = document;
      forgetWrittenTexts();                 // a new document, as the launcher's own load starts one
      forgetSplash();
      LanguageCatalog catalog;
      catalog.code = "en";
      catalog.texts = {
         {"launcher.news.date", "{day} {month_short}"}, {"date.month_short.9", "Sep"}, {"date.month_short.1", "Jan"},
         {"launcher.news.welcome", "Welcome"},          {"launcher.news.featured", "Featured"},
         {"launcher.pip.open", "Realm open"},           {"launcher.play.play", "Play"},
         {"launcher.play.updating_pct", "Updating {percent}%"},
         {"launcher.status.downloading", "Downloading {done} of {count}"},
         {"launcher.status.welcome_back", "Welcome back!"},  {"launcher.bytes.gb", "{n} GB"},
         {"launcher.sub.up_to_date", "v{version} is up to date"},
      };
      LanguageInfo language;
      language.code = "en";
      installCatalogs(language, {catalog});
   }
   void TearDown() override
   {
      launcherUiState().context = nullptr;
      launcherUiState().document = nullptr;
      forgetWrittenTexts();
      forgetSplash();
      installCatalogs(LanguageInfo{}, {});
      Rml::Shutdown();
   }

   Rml::Element *byId(const char *id)
   {
      Rml::Element *const element = document->GetElementById(id);
      EXPECT_NE(element, nullptr) << id;
      return element;
   }
   std::string classesOf(const char *id) { return byId(id) ? byId(id)->GetClassNames() : "<missing>"; }
   std::string textOf(const char *id) { return byId(id) ? textBelow(byId(id)) : "<missing>"; }

   // The text of every text node below, in order.
   static std::string textBelow(const Rml::Element *element)
   {
      if(const auto *text = dynamic_cast<const Rml::ElementText *>(element)) return text->GetText();
      std::string all;
      for(int i = 0; i < element->GetNumChildren(); ++i) all += textBelow(element->GetChild(i));
      return all;
   }

   Rml::Context         *context = nullptr;
   Rml::ElementDocument *document = nullptr;
};
