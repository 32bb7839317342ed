/*
 * Offers text functions that count from 1 on top of the toolkit's strings, which count from 0.
 * Out-of-range arguments are clamped or give an empty text or 0, so callers need no checks of
 * their own.
 */
#include "text.h"

namespace fw {

QString NthField(const QString& text, const QString& separator, int n) {
  if (n < 1 || text.isEmpty()) return {};
  if (separator.isEmpty()) return n == 1 ? text : QString();
  // For field 2 of "a,b,c" the loop moves `from` to 2, the next separator is at 3, and one
  // character, "b", is returned.
  qsizetype from = 0;
  for (int field = 1; field < n; ++field) {
    const qsizetype at = text.indexOf(separator, from);
    if (at < 0) return {};
    from = at + separator.size();
  }
  const qsizetype end = text.indexOf(separator, from);
  return end < 0 ? text.mid(from) : text.mid(from, end - from);
}

int CountFields(const QString& text, const QString& separator) {
  if (text.isEmpty()) return 0;
  if (separator.isEmpty()) return 1;
  // Empty fields count too: "a,,b" has 3 and "a," has 2.
  return static_cast<int>(text.count(separator)) + 1;
}

int InStr(const QString& text, const QString& find, int start) {
  if (start < 1) start = 1;
  // One position past the end is still allowed, so that an empty `find` is found there.
  if (start > text.size() + 1) return 0;
  const qsizetype at = text.indexOf(find, start - 1, Qt::CaseInsensitive);
  return at < 0 ? 0 : static_cast<int>(at) + 1;
}

bool Contains(const QString& text, const QString& find) {
  return InStr(text, find) > 0;
}

bool SameText(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString Left(const QString& text, int n) {
  // The toolkit's left() returns the whole text for a negative count, hence the test.
  return n <= 0 ? QString() : text.left(n);
}

QString Right(const QString& text, int n) {
  return n <= 0 ? QString() : text.right(n);
}

QString Mid(const QString& text, int start, int n) {
  if (n <= 0) return {};
  // A start below 1 moves to 1 without shortening n: Mid("abc", 0, 2) is "ab".
  if (start < 1) start = 1;
  return text.mid(start - 1, n);
}

QString Mid(const QString& text, int start) {
  if (start < 1) start = 1;
  return text.mid(start - 1);
}

QString Trim(const QString& text) {
  // Strips only the space character; tabs and line breaks stay.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin) == QLatin1Char(' ')) ++begin;
  while (end > begin && text.at(end - 1) == QLatin1Char(' ')) --end;
  return text.mid(begin, end - begin);
}

QString ReplaceAll(const QString& text, const QString& find, const QString& with) {
  // The toolkit would insert `with` around every character for an empty `find`.
  if (find.isEmpty()) return text;
  QString result = text;
  return result.replace(find, with, Qt::CaseSensitive);
}

}  // namespace fw
