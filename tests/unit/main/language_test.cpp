#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "main/language.h"

namespace {

using Env = std::map<std::string, std::string>;

void set_env(const Env& env) {
  for (const char* n : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(n);
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
}

struct Case {
  Env env;
  bool persian_title;
  std::string boot_language;
};

TEST(Language, TitleAndBootLanguageTable) {
  const std::vector<Case> cases = {
      {{}, false, ""},
      {{{"LANG", "fa_IR.UTF-8"}}, true, "fa"},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}}, true, "en"},
      {{{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en:fa"}}, false, "fa"},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "fa_IR.UTF-8"}}, false, "fa"},
      {{{"LC_ALL", "C"}, {"LANGUAGE", "fa"}}, false, ""},
      {{{"LC_ALL", "POSIX.UTF-8"}, {"LANGUAGE", "fa"}}, true, ""},
      {{{"LC_ALL", "c.utf8"}}, false, ""},
      {{{"LC_ALL", "c.utf8"}, {"LANGUAGE", "fa"}}, true, ""},
      {{{"LANGUAGE", "fa"}}, false, ""},
      {{{"LC_ALL", "   "}, {"LANG", "fa"}}, true, "fa"},
      {{{"LANG", " fa_IR"}}, true, ""},
      {{{"LANG", "FA_IR"}}, true, "fa"},
      {{{"LANG", "pes_IR"}}, true, ""},
      {{{"LANG", "prs_AF"}}, true, ""},
      {{{"LANGUAGE", " : fa"}, {"LANG", "en_US"}}, true, "en"},
      {{{"LANG", "\xc3\x89"}}, false, "\xc3\xa9"},
      {{{"LANG", "fa\xff"}}, false, ""},
      {{{"LC_MESSAGES", "de_DE"}, {"LANG", "fa_IR"}}, false, "de"},
      {{{"LANG", "fa\xe2\x80\x83"}}, true, ""},  // trailing em space: trimmed for the title only
  };
  for (const auto& c : cases) {
    set_env(c.env);
    std::string label;
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    EXPECT_EQ(velto::window_title(), c.persian_title ? velto::PERSIAN_TITLE : velto::ENGLISH_TITLE)
        << label;
    EXPECT_EQ(velto::detect_boot_language(), c.boot_language) << label;
  }
  set_env({});
}

TEST(Language, IsPersianLang) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"fa", true},          {"FA", true},     {"fa-IR", true},
      {"fa_IR.UTF-8", true}, {"fas", true},    {"per@x", true},
      {"pes", true},         {"prs.x", true},  {" fa ", true},
      {"far", false},        {"f", false},     {"en", false},
      {"", false},           {"ir_fa", false}, {"\xef\xbd\x86\xef\xbd\x81", false},
  };
  for (const auto& [tag, want] : cases) EXPECT_EQ(velto::is_persian_lang(tag), want) << tag;
}

}  // namespace
