// The nine columns of the UI string table, one source file per language.
#pragma once

#include "foundation/ui_strings.h"

namespace brindle {

extern const UiStringColumn kUiStringsEn;
extern const UiStringColumn kUiStringsZhHans;
extern const UiStringColumn kUiStringsZhHant;
extern const UiStringColumn kUiStringsJa;
extern const UiStringColumn kUiStringsKo;
extern const UiStringColumn kUiStringsDe;
extern const UiStringColumn kUiStringsFr;
extern const UiStringColumn kUiStringsEs;
extern const UiStringColumn kUiStringsPt;

}  // namespace brindle
