#include "TCSpinEdit.h"

QValidator::State TCSpinEdit::validate(QString& text, int& position) const
{
    if (text.trimmed().isEmpty())
        return QValidator::Acceptable;
    return QSpinBox::validate(text, position);
}

int TCSpinEdit::valueFromText(const QString& text) const
{
    bool isNumber = false;
    const int number = text.trimmed().toInt(&isNumber);
    return isNumber ? qBound(minimum(), number, maximum()) : minimum();
}
