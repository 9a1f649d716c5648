#include "Application/Error.h"

#include "Application/Application.h"
#include "Application/StackWalker.h"
#include "Misc/Str.h"
#include "Platform/ErrorBox.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace TG {

void (*ErrorBoxWindowStep)() = nullptr;

namespace {

constexpr Byte LanguageEnglish = 9, LanguagePolish = 21;

struct Caption {
   Byte   language;
   CChar *text;
};

// Ordered by language id for the bisection.
constexpr Caption Captions[] = {
   {  4, u"错误"},
   {  5, u"Chyba"},
   {  7, u"Fehler"},
   { 10, u"Error"},
   { 12, u"Erreur"},
   { 14, u"Hiba"},
   { 16, u"Errore"},
   { 17, u"エラー"},
   { 18, u"오류"},
   { 19, u"Fout"},
   { 21, u"Błąd"},
   { 22, u"Erro"},
   { 25, u"Ошибка"},
   { 30, u"ข้อผิดพลาด"},
   { 31, u"Hata"},
   { 33, u"Error"},
   { 34, u"Помилка"},
   { 42, u"Lỗi"},
   {127, u"錯誤"},
};
static_assert(std::is_sorted(std::begin(Captions), std::end(Captions), [](const Caption &a, const Caption &b) { return a.language < b.language; }));

std::atomic<Bool> FatalInProgress{false};

// A second fatal error, from the error hook or another thread, ends the process at once.
void EnterFatalPath()
{
   if(FatalInProgress.exchange(true)) Platform::AbortProcess(-1);
}

[[noreturn]] void HookBoxAndExit(CChar *text)
{
   if(App.errorHook) App.errorHook(text);
   App.showError(text);
   ExitNow();
}

CChar *TextOf(const Str &s) { return s.data() ? s.data() : u""; }

} // namespace

// showCallstack is called from this very function: the walk's second frame is this one, and the
// collector leaves out exactly two.
void FatalExit(const Str &message)
{
   EnterFatalPath();
   if(!(App.flags & APP_CALL_STACK)) HookBoxAndExit(TextOf(message));
   Str names;
   StackWalkerEx walker(names);
   if(!walker.showCallstack(Platform::CurrentThreadId())) HookBoxAndExit(TextOf(message));
   Str text(message, names.length() + 21);
   text.endLine();
   text += "Current Call Stack:\n";
   text += names;
   HookBoxAndExit(text.data());
}

void FatalPathLeft() { FatalInProgress = false; }

void ShowErrorAndExit(CChar *text)
{
   EnterFatalPath();
   HookBoxAndExit(text);
}

// Ends with _exit: exit() would run global destructors while other threads still use the globals.
void ExitNow()
{
   if(App.flags & APP_BREAK_ON_FATAL) BreakIfDebugged();
   Platform::FlushStandardStreams();
   Platform::AbortProcess(-1);
}

void BreakIfDebugged()
{
   if(Platform::DebuggerPresent()) Platform::DebugBreakHere();
}

CChar *ErrorCaption(Byte language)
{
   if(language == LanguageEnglish) return u"Error";
   const Caption *const row = std::lower_bound(std::begin(Captions), std::end(Captions), language,
                                               [](const Caption &c, Byte id) { return c.language < id; });
   return row != std::end(Captions) && row->language == language ? row->text : u"Error";
}

CChar *EnglishOrPolish(CChar *english, CChar *polish) { return App.language == LanguagePolish ? polish : english; }

Str EnglishOrPolish(const Str &english, const Str &polish) { return App.language == LanguagePolish ? polish : english; }

void Application::showError(CChar *text)const
{
   if(!text || !*text) return;
   if(ErrorBoxWindowStep) ErrorBoxWindowStep();
   CChar *const caption = ErrorCaption(language);
   Platform::DebugOutput16(text);
   Platform::DebugOutput("\n");
   if(flags & APP_NO_ERROR_BOX || Platform::GetEnv("TG_NO_MSG_BOX")) return;
   Platform::ShowErrorBox(text, caption); // best effort: a box that cannot be shown changes nothing
}

} // namespace TG
