#pragma once
// What a text field's side button hands to the desktop: a web address (http
// or https only; a bare host gets "http://"), a mail, phone or Skype address
// with the value percent-encoded, a document file (never a program). Raises
// a clear message for anything else.

#include "db/Enums.h"

#include <QUrl>

namespace korvanta {

QUrl ShellTarget(TCtrlType AKind, const QString& AValue);

}  // namespace korvanta
