/*
 * Accepts an empty text and digits of any length while typing, and turns them into a number within
 * the range only when the value is read.
 */
#include "TCSpinEdit.h"

#include <QRegularExpression>

namespace {

bool isDigitsOnly(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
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
    // With a range of 0 to 59, "75" reads as 59 and an empty text as 0.
    if (isNumber)
        return qBound(minimum(), number, maximum());
    return isDigitsOnly(trimmed) ? maximum() : minimum(); // too many digits for any int
}
