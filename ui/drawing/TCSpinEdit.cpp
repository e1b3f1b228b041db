#include "TCSpinEdit.h"

#include "MessageBoxes.h"

#include <algorithm>

namespace ui {

namespace {

// ASCII digits only, at least one. A plain loop: a regular expression here would map and run
// PCRE2's compiler at the first validation, which happens at start.
bool isDigitsOnly(const QString& text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QValidator::State TCSpinEdit::validate(QString& text, int& position) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isDigitsOnly(trimmed))
        return QValidator::Acceptable;
    return QSpinBox::validate(text, position);
}

int TCSpinEdit::valueFromText(const QString& text) const
{
    const QString trimmed = text.trimmed();
    bool isNumber = false;
    const int number = trimmed.toInt(&isNumber);
    if (isNumber)
        return qBound(minimum(), number, maximum());
    return isDigitsOnly(trimmed) ? maximum() : minimum(); // too many digits for any int
}

void TCSpinEdit::contextMenuEvent(QContextMenuEvent* event)
{
    platform::useGermanStandardTexts();
    QSpinBox::contextMenuEvent(event);
}

} // namespace ui
