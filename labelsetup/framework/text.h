// Text functions of the setup utility. Positions and field numbers count from 1;
// searches and comparisons ignore letter case, fields and replacement do not.
#pragma once

#include <QString>

namespace fw {

// Field n (from 1) of `text` split at `separator`; empty when there is no such field.
QString NthField(const QString& text, const QString& separator, int n);
// Number of fields of `text` split at `separator`; 0 for an empty text.
int CountFields(const QString& text, const QString& separator);
// Position (from 1) of the first `find` in `text` at or after `start`, ignoring
// letter case; 0 when absent. An empty `find` is found at `start`.
int InStr(const QString& text, const QString& find, int start = 1);
// Whether `text` holds `find`, ignoring letter case.
bool Contains(const QString& text, const QString& find);
// Equality ignoring letter case.
bool SameText(const QString& a, const QString& b);
// The first / last n characters; n of 0 or less gives the empty text.
QString Left(const QString& text, int n);
QString Right(const QString& text, int n);
// The n characters from position `start` (from 1); n of 0 or less gives the empty
// text. Without n: the rest of the text.
QString Mid(const QString& text, int start, int n);
QString Mid(const QString& text, int start);
// `text` without blanks at either end.
QString Trim(const QString& text);
// `text` with every occurrence of `find` replaced by `with`.
QString ReplaceAll(const QString& text, const QString& find, const QString& with);

}  // namespace fw
