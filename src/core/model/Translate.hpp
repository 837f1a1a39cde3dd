#ifndef LAMVEX_CORE_MODEL_TRANSLATE_HPP
#define LAMVEX_CORE_MODEL_TRANSLATE_HPP

// The core's translation hook: the graphical application installs its
// translation function once at start-up, before any slicing; the core passes
// every text it shows through translate_text. Headless runs install nothing
// and keep the English texts.

#include <string>

namespace Lamvex {

// Takes a UTF-8 text and returns its translation (or the text itself).
using TranslateCallback = std::string (*)(const char *);

// @pre called before any thread that translates starts (it is read without a lock).
void set_translate_callback(TranslateCallback callback);
std::string translate_text(const char *text);
inline std::string translate_text(const std::string &text) { return translate_text(text.c_str()); }

} // namespace Lamvex

#endif
